#!/usr/bin/env python3
# The rooms of the program's code and the arrows between them: every include between rooms
# points down, no header and its source (a unit) take part in a circle, header names are
# unique, and no widget header is included outside ui/.
#   raeume.py ROOT [QT_WIDGETS_INCLUDE_DIR]
# Prints the table of includes between rooms; exits 1 on any breach.
import os
import re
import sys

# Lower first (the telnet layer of remote ports lies below the Port); a room may include its own files and those of any room before it. ui and
# cli stand side by side at the top and include neither the other.
REIHE = ["fernport", "link", "sprache", "sitzung", "anzeige", "mitschnitt", "pruefung", "ui", "cli"]
RANG = {r: i for i, r in enumerate(REIHE)}
RANG["cli"] = RANG["ui"]
ENDUNGEN = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def dateien(root):
    for raum in REIHE:
        for name in sorted(os.listdir(os.path.join(root, raum))):
            if name.endswith(ENDUNGEN):
                yield raum, name


def includes(pfad):
    with open(pfad, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def kreise(kanten):
    """Tarjan's strongly connected components with more than one member."""
    index, tief, stapel, auf, aus = {}, {}, [], set(), []
    zaehler = [0]

    def besuche(v):
        index[v] = tief[v] = zaehler[0]
        zaehler[0] += 1
        stapel.append(v)
        auf.add(v)
        for w in sorted(kanten.get(v, ())):
            if w not in index:
                besuche(w)
                tief[v] = min(tief[v], tief[w])
            elif w in auf:
                tief[v] = min(tief[v], index[w])
        if tief[v] == index[v]:
            teil = []
            while True:
                w = stapel.pop()
                auf.discard(w)
                teil.append(w)
                if w == v:
                    break
            if len(teil) > 1:
                aus.append(sorted(teil))

    for v in sorted(kanten):
        if v not in index:
            besuche(v)
    return aus


def pruefen(root, widgets=None):
    fehler = []
    wo = {}
    for raum, name in dateien(root):
        if name.endswith(".h"):
            if name in wo:
                fehler.append(f"header name twice: {wo[name]}/{name} and {raum}/{name}")
            wo[name] = raum
    # Header names are unique across the whole tree, tests and tools included: an include
    # by name finds one file whatever the include path.
    for ordner in ("sim", "tests", "fuzz", "bench"):
        for wurzel, _, namen in os.walk(os.path.join(root, ordner)):
            for name in sorted(namen):
                if name.endswith(".h"):
                    hier = os.path.relpath(wurzel, root)
                    if name in wo:
                        fehler.append(f"header name twice: {wo[name]}/{name} and {hier}/{name}")
                    else:
                        wo[name] = hier
    widgetnamen = set(os.listdir(widgets)) if widgets and os.path.isdir(widgets) else set()

    tabelle = {}
    einheiten = {}
    for raum, name in dateien(root):
        einheit = f"{raum}/{os.path.splitext(name)[0]}"
        einheiten.setdefault(einheit, set())
        for art, ziel in includes(os.path.join(root, raum, name)):
            basis = ziel.split("/")[-1]
            if art == "<":
                if raum != "ui" and (ziel.startswith("QtWidgets/") or basis in widgetnamen):
                    fehler.append(f"widget header below ui/: {raum}/{name} includes <{ziel}>")
                continue
            zielraum = wo.get(basis)
            if zielraum is None:
                continue  # a generated header (Qt's moc)
            if zielraum not in RANG:
                fehler.append(f"program code includes a tool's header: {raum}/{name} "
                              f"includes {zielraum}/{basis}")
                continue
            tabelle[(raum, zielraum)] = tabelle.get((raum, zielraum), 0) + 1
            if zielraum != raum and (RANG[zielraum] >= RANG[raum]):
                fehler.append(f"upward include: {raum}/{name} includes {zielraum}/{basis}")
            ziel_einheit = f"{zielraum}/{os.path.splitext(basis)[0]}"
            if ziel_einheit != einheit:
                einheiten[einheit].add(ziel_einheit)
    for kreis in kreise(einheiten):
        fehler.append("circle of units: " + " -> ".join(kreis))

    print("includes between rooms (from -> to: count)")
    for von in REIHE:
        for nach in REIHE:
            if (von, nach) in tabelle and von != nach:
                print(f"  {von:>10} -> {nach:<10} {tabelle[(von, nach)]}")
    return fehler


def main():
    root = sys.argv[1]
    widgets = sys.argv[2] if len(sys.argv) > 2 else None
    fehler = pruefen(root, widgets)
    for f in fehler:
        print("FAIL " + f)
    print(f"{len(fehler)} breaches")
    return 1 if fehler else 0


if __name__ == "__main__":
    sys.exit(main())
