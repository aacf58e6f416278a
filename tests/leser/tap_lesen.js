// TAP on standard input read by node's tap-parser: its summary and every test point as one
// JSON object on standard output.
'use strict';
const { Parser } = require('tap-parser');

const punkte = [];
const p = new Parser((ergebnis) => {
    process.stdout.write(JSON.stringify({
        ok: ergebnis.ok,
        count: ergebnis.count,
        pass: ergebnis.pass,
        fail: ergebnis.fail,
        skip: ergebnis.skip,
        plan: ergebnis.plan ? { start: ergebnis.plan.start, end: ergebnis.plan.end } : null,
        punkte,
    }) + '\n');
});
p.on('assert', (a) => {
    punkte.push({
        id: a.id,
        ok: a.ok,
        name: a.name,
        skip: a.skip || false,
        diag: a.diag || null,
    });
});
process.stdin.pipe(p);
