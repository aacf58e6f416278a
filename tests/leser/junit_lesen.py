#!/usr/bin/python3
"""A JUnit file read by junitparser, as CI plugins read it: the totals, each suite's counts
and each case's name, class, time and result, as one JSON object on standard output."""
import json
import sys

from junitparser import Error, Failure, JUnitXml, Skipped

xml = JUnitXml.fromfile(sys.argv[1])
suiten = []
for suite in xml:
    faelle = []
    for case in suite:
        arten = [r for r in case.result if isinstance(r, (Failure, Error, Skipped))]
        art = ""
        meldung = ""
        if arten:
            art = {Failure: "failure", Error: "error", Skipped: "skipped"}[type(arten[0])]
            meldung = arten[0].message or ""
        faelle.append({"name": case.name, "classname": case.classname, "time": case.time,
                       "art": art, "message": meldung})
    suiten.append({"name": suite.name, "tests": suite.tests, "failures": suite.failures,
                   "errors": suite.errors, "skipped": suite.skipped, "time": suite.time,
                   "faelle": faelle})
# The totals as junitparser adds them up over the suites.
xml.update_statistics()
print(json.dumps({"tests": xml.tests, "failures": xml.failures, "errors": xml.errors,
                  "skipped": xml.skipped, "time": xml.time, "suiten": suiten},
                 ensure_ascii=False))
