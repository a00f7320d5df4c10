#!/usr/bin/env python3
# Derives the engine's export names from the interface description; the checked-in
# list is what the export test compares the library against.
#
# usage: export_names.py INTERFACE.md            derive, cross-check, print the counts
#        export_names.py INTERFACE.md --write     also rewrite export_names.txt and
#                                                 export_signatures.tsv beside this script
#        export_names.py INTERFACE.md --check     also compare them with the checked-in files
#
# export_signatures.tsv columns: name, kind, class, member, value type.  Kinds are
# create, release, bind, set, reset, method, free.  Value types: int, bool, float, double,
# int64, uint64, string, object:<Class>, collection:<ItemClass>, event:<shape>, or for a
# method its argument list after the handle, "(type name, ...)".  Event shapes: "string"
# and "int" are owner-holding events (the notice goes through the owner); "plain(...)"
# is a bare function pointer with the listed arguments, "plain(unspecified)" one whose
# shape the interface leaves open.  Array arguments are "array:float" / "array:complex".
# Free functions carry "(arguments) -> result" as the description words them.
#
# The derivation reads the description's tables and bullets rather than a hand list, and
# every figure the description states about the interface (totals per pattern, per class,
# per bound type, per request closure shape) is checked against what was derived, so a
# misread table shows up as a failed count instead of a silently wrong list.

import collections
import os
import re
import sys

IDENT_EXPORT = re.compile(r"`([A-Za-z][A-Za-z0-9]*_[A-Za-z0-9]+)`")

# Element types of array arguments are stated in prose next to the tables rather than in
# their value-type cells; these are the ones the description gives.
ARRAY_ELEMENTS = {
    ("vtrx", "newSpectrum"): ["array:float"],
    ("vtrx", "newAudio"): ["array:float"],
    ("vtrx", "newIQ"): ["array:complex"],
    ("proxyModDemod", "rxChunk"): ["array:complex"],
    ("proxyModDemod", "getTxChunk"): ["array:float", "array:complex"],
    ("clientModDemod", "rxChunk"): ["array:complex"],
    ("RTTYModDemod", "newDebug"): ["array:float"],
    ("JTModDemod", "queueMsg"): ["array:float"],
}

# Event members whose shape is given in the data-model prose instead of a member table.
PROSE_EVENTS = {
    ("asyncObject", "Deleted"): "plain(int)",
    ("asyncObject", "Echo"): "plain(int)",
}

# Object arguments of methods, named in the description by the role of the handle.
HANDLE_ROLES = {"mode": "object:modDemod", "vtrx": "object:vtrx"}


def fail(msg):
    raise SystemExit("export_names: " + msg)


def sections(text):
    out, title, body = [], None, []
    for line in text.splitlines():
        if line.startswith("# "):
            if title is not None:
                out.append((title, body))
            title, body = line[2:].strip(), []
        elif title is not None:
            body.append(line)
    if title is not None:
        out.append((title, body))
    # Headings carry a numbered prefix; only their words are used.
    return [(re.sub(r"^[A-Z][a-z]+ [0-9.]+:\s*", "", t), b) for t, b in out]


def tables(lines):
    """Yields (preceding paragraph line, header cells, rows of cells)."""
    i = 0
    while i < len(lines):
        if lines[i].startswith("|") and i + 1 < len(lines) and re.match(r"^\|[-| ]+\|$", lines[i + 1]):
            j = i - 1
            while j >= 0 and not lines[j].strip():
                j -= 1
            before = lines[j] if j >= 0 else ""
            header = cells(lines[i])
            rows, k = [], i + 2
            while k < len(lines) and lines[k].startswith("|"):
                rows.append(cells(lines[k]))
                k += 1
            yield before, header, rows
            i = k
        else:
            i += 1


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def ticks(s):
    return re.findall(r"`([^`]+)`", s)


def untick(s):
    return s.replace("`", "").strip()


def camel(words):
    words = [w for w in words if w not in ("in", "Hz")]
    if not words:
        return ""
    return words[0] + "".join(w[:1].upper() + w[1:] for w in words[1:])


def norm_value_type(kind, raw, cls, member):
    t = untick(re.sub(r"\([A-Z][a-z]+ [0-9.]+\)", "", raw)).strip()
    if kind in ("collection", "persistent collection", "list"):
        return "collection:" + ticks(raw)[0]
    if kind == "object property":
        return "object:" + ticks(raw)[-1]
    if kind == "event":
        return "event:" + event_shape(raw, cls, member)
    simple = {"bool": "bool", "int": "int", "float": "float", "double": "double",
              "int64": "int64", "string": "string", "text": "string",
              "unsigned 64-bit integer": "uint64"}
    if t in simple:
        return simple[t]
    fail("unknown value type %r of %s.%s" % (raw, cls, member))


def event_shape(raw, cls, member):
    t = untick(raw)
    if t in ("string", "text"):
        return "string"
    if t == "int":
        return "int"
    if t in ("plain callback member", "none"):
        return "plain(unspecified)"
    if t.startswith("string record passed by value"):
        return "plain(stringRecord24)"
    m = re.match(r"^(?:callback \()?(.*?)\)?$", t)
    args = [a.strip() for a in m.group(1).split(",")]
    arrays = list(ARRAY_ELEMENTS.get((cls, member), []))
    out = []
    for a in args:
        w = a.split()
        if w[0] in ("arrayHandle", "array"):
            if not arrays:
                fail("array element type of %s.%s unknown" % (cls, member))
            out.append(arrays.pop(0))
        elif w[0] == "vtrx" and w[1:2] == ["handle"]:
            out.append("object:vtrx")
        elif w[0] in ("int", "int64", "double", "float", "bool"):
            out.append(w[0])
        else:
            fail("event argument %r of %s.%s" % (a, cls, member))
    return "plain(%s)" % ",".join(out)


def method_args(raw, cls, member):
    """Normalises an argument list after the handle to "(type name, ...)"."""
    t = untick(raw).strip()
    if t.startswith("(") and t.endswith(")"):
        t = t[1:-1]
    if t in ("none", ""):
        return "()"
    arrays = list(ARRAY_ELEMENTS.get((cls, member), []))
    out = []
    for a in [x.strip() for x in t.split(",")]:
        w = a.split()
        if w[:2] == ["const", "char*"]:
            typ, name = "string", camel(w[2:])
        elif w[0] == "text":
            typ, name = "string", camel(w[1:]) or "text"
        elif w[:1] == ["64-bit"] and w[1:2] == ["integer"]:
            typ, name = "int64", camel(w[2:])
        elif w[0] in ("int", "int64", "double", "float", "bool"):
            typ, name = w[0], camel(w[1:])
        elif len(w) == 2 and w[1] == "handle" and w[0] == "array":
            if not arrays:
                fail("array element type of %s.%s unknown" % (cls, member))
            typ, name = arrays.pop(0), "samples"
        elif len(w) == 2 and w[1] == "handle" and w[0] in HANDLE_ROLES:
            typ, name = HANDLE_ROLES[w[0]], w[0]
        else:
            fail("method argument %r of %s_%s" % (a, cls, member))
        out.append((typ + " " + name).strip())
    return "(" + ", ".join(out) + ")"


class Derivation:
    def __init__(self, text):
        self.secs = sections(text)
        self.exports = {}          # name -> (kind, class, member, value type)
        self.members = {}          # (class, member) -> (kind, value type)
        self.classes = []
        self.stated = {}
        self.stated_closures = []

    def add(self, name, kind, cls, member, vtype):
        rec = (kind, cls, member, vtype)
        if name in self.exports and self.exports[name] != rec:
            fail("%s derived twice: %r and %r" % (name, self.exports[name], rec))
        self.exports[name] = rec

    def section(self, words):
        found = [b for t, b in self.secs if t == words]
        if len(found) != 1:
            fail("no single section titled %r" % words)
        return found[0]

    def interface_sections(self):
        return [(t, b) for t, b in self.secs
                if t.startswith("C interface of") or t in ("Engine object base", "List items")]

    # -- the conventions: creatable classes and the stated figures -----------------------
    def conventions(self):
        body = self.section("C interface conventions")
        for line in body:
            m = re.match(r"^\s*- (Private|Global) strand: (.*)$", line)
            if m:
                names = ticks(re.sub(r"\(.*?\)", "", m.group(2)))
                self.classes += [n for n in names if "_" not in n and n not in self.classes]
        for _, header, rows in tables(body):
            if header[0] == "pattern":
                for r in rows:
                    self.stated[untick(r[0])] = int(r[1])
            if header[0].startswith("members after the object reference"):
                self.stated_closures = [(r[0], int(r[1].split(":")[0])) for r in rows]
        para = " ".join(body)
        m = re.search(r"The bind count covers properties of every type \(([^)]*)\), (\d+) collections and (\d+) events", para)
        self.stated_binds = {k: int(v) for v, k in re.findall(r"(\d+) ([a-z0-9 ]+?)(?:,|$)", m.group(1))}
        self.stated_binds["collections"] = int(m.group(2))
        self.stated_binds["events"] = int(m.group(3))
        self.stated_total = int(re.search(r"through (\d+) exported plain C functions", para).group(1))
        for c in self.classes:
            self.add(c + "_create", "create", c, "-", "-")
            self.add(c + "_release", "release", c, "-", "-")

    # -- free functions ------------------------------------------------------------------
    def free_functions(self):
        for _, body in self.secs:
            for line in body:
                m = re.match(r"^\s*- Export `(\w+)` \(([^)]*)\)(?:\s*→\s*([^.]*))?", line)
                if m:
                    args = m.group(2)
                    result = (m.group(3) or "nothing").strip()
                    if args.startswith("no arguments"):
                        args, result = "", "nothing"
                    self.add(m.group(1), "free", "-", "-", "(%s) -> %s" % (args, result))
        body = self.section("Free functions of the C interface")
        for _, header, rows in tables(body):
            if header[:2] != ["export", "arguments"]:
                continue
            for r in rows:
                args = "" if r[1] == "none" else untick(r[1])
                result = "nothing" if r[2] == "none" else untick(r[2])
                for n in ticks(r[0]):
                    self.add(n, "free", "-", "-", "(%s) -> %s" % (args, result))

    # -- per-class members ---------------------------------------------------------------
    def class_of(self, text):
        t = ticks(text[:80])
        return t[0] if t and text.lstrip().startswith("`") and t[0] in self.classes else None

    def record_member(self, cls, member, kind, vtype, verbs):
        self.members[(cls, member)] = (kind, vtype)
        for verb in verbs:
            if verb == "method":
                fail("method %s.%s has no argument list" % (cls, member))
            self.add(cls + "_" + verb + member, verb, cls, member, vtype)

    def member_tables(self):
        for title, body in self.interface_sections():
            m = re.match(r"^C interface of (\w+)$", title)
            title_class = m.group(1) if m and m.group(1) in self.classes else None
            typed = {}      # member -> (kind, raw value type, verbs) of class-less tables
            listed = {}     # class -> names from a class/exports table
            for before, header, rows in tables(body):
                if header == ["Class", "Exports"]:
                    for r in rows:
                        listed[untick(r[0])] = ticks(r[1])
                    continue
                if header[-4:-1] != ["Kind", "Value type", "Exports"] or header[-5] != "Member":
                    continue
                for r in rows:
                    cls = untick(r[0]) if header[0] == "Class" else self.class_of(before) or title_class
                    member, kind, raw, exp = untick(r[-5]), r[-4], r[-3], r[-2]
                    names = ticks(exp)
                    if names:
                        verbs = []
                        if cls is None:
                            fail("no class for the exports of member %s" % member)
                        for n in names:
                            rest = n[len(cls) + 1:]
                            verbs.append("method" if rest == member else rest[: len(rest) - len(member)])
                            if not n.startswith(cls + "_") or not rest.endswith(member) or \
                                    verbs[-1] not in ("bind", "set", "reset", "method"):
                                fail("%s does not fit member %s.%s" % (n, cls, member))
                    else:
                        verbs = [v.strip() for v in exp.split(",")]
                    if cls is None:
                        typed[member] = (kind, raw, verbs)
                        continue
                    if kind == "method":
                        self.methods_from_table.append((cls, member, raw))
                        continue
                    vtype = norm_value_type(kind, raw, cls, member)
                    self.record_member(cls, member, kind, vtype, verbs)
            # Members of class-less tables belong to the classes whose export lists name them.
            for cls, names in listed.items():
                for n in names:
                    rest = n[len(cls) + 1:]
                    if rest in ("create", "release"):
                        continue
                    hit = [(mb, v) for mb, (k, raw, vs) in typed.items() for v in vs
                           if rest == (mb if v == "method" else v + mb)]
                    if not hit:
                        continue
                    (mb, verb), = hit
                    kind, raw, _ = typed[mb]
                    if verb == "method":
                        self.methods_from_table.append((cls, mb, raw))
                    else:
                        self.members[(cls, mb)] = (kind, norm_value_type(kind, raw, cls, mb))
                        self.add(n, verb, cls, mb, self.members[(cls, mb)][1])
            used = {(mb, v) for cls, names in listed.items() for n in names
                    for mb, (k, raw, vs) in typed.items() for v in vs
                    if n == cls + "_" + (mb if v == "method" else v + mb)}
            for mb, (k, raw, vs) in typed.items():
                for v in vs:
                    if (mb, v) not in used:
                        fail("no class lists the %s export of member %s" % (v, mb))
            self.listed.update(listed)

    def export_tables(self):
        """Classes whose exports are listed one per row with their arguments."""
        for title, body in self.interface_sections():
            for _, header, rows in tables(body):
                if header[0] != "export" or "arguments" not in header:
                    continue
                for r in rows:
                    (n,) = ticks(r[0])
                    cls, rest = n.split("_", 1)
                    args = r[1]
                    if rest in ("create", "release"):
                        continue
                    if rest.startswith("bind"):
                        member = rest[4:]
                        if (cls, member) in PROSE_EVENTS:
                            vt = "event:" + PROSE_EVENTS[(cls, member)]
                        elif "stringCallback" in args:
                            vt = "string"
                        else:
                            vt = re.search(r"`valueCallback` of (\w+)", args).group(1)
                        self.members[(cls, member)] = ("event" if vt.startswith("event") else "property", vt)
                        self.add(n, "bind", cls, member, vt)
                    elif rest.startswith("set") and (cls, rest[3:]) in self.members:
                        member = rest[3:]
                        vt = {"text": "string"}.get(args.split(", ")[1], args.split(", ")[1])
                        if vt != self.members[(cls, member)][1]:
                            fail("%s sets %s but binds %s" % (n, vt, self.members[(cls, member)][1]))
                        self.add(n, "set", cls, member, vt)
                    else:
                        self.pending_methods.append((n, cls, rest, re.sub(r"^handle,?\s*", "", args)))

    def methods(self):
        # Argument lists spelt next to the export names: "`A_x` (handle, int v)",
        # "`A_x` and `A_y` (handle, ...)", "`A_x`, `B_x`, `C_x` (handle, ...)".
        spelt = {}
        for title, body in self.interface_sections():
            para = "\n".join(body)
            for m in re.finditer(r"((?:`\w+`(?:,? (?:and )?)?)+) \(([^()]*)\)", para):
                # Only lists that start with the handle are argument lists; other
                # parentheses after a name are references or example values.
                if re.match(r"^(\w+ )?handle\b", m.group(2)):
                    for n in ticks(m.group(1)):
                        spelt.setdefault(n, m.group(2))
            # A table of operations: export, arguments after the handle, task name, work.
            for _, header, rows in tables(body):
                if header[:2] == ["Export", "Arguments after the handle"]:
                    for r in rows:
                        (n,) = ticks(r[0])
                        cls, rest = n.split("_", 1)
                        self.add_method(n, cls, rest, r[1])
            # Operations only mentioned in bullets of the interface list.
            for line in body:
                m = re.match(r"^- ((?:`\w+`(?:,? (?:and )?)?)+) \(", line)
                if not m:
                    continue
                for n in ticks(m.group(1)):
                    if "_" not in n:
                        continue
                    cls, rest = n.split("_", 1)
                    if n in self.exports or cls not in self.classes:
                        continue
                    self.pending_methods.append((n, cls, rest, None))
        for cls, member, raw in self.methods_from_table:
            n = cls + "_" + member
            self.pending_methods.append((n, cls, member, raw))
        for n, cls, rest, raw in self.pending_methods:
            if n in self.exports:
                continue
            args = spelt.get(n)
            if args is not None:
                parts = [a.strip() for a in args.split(",")]
                if parts[0] in ("handle", cls + " handle"):
                    parts = parts[1:]
                args = ", ".join(parts)
            elif raw is not None:
                # Operations described for several classes at once have no spelt list;
                # their member-table row gives the arguments.
                args = raw
            else:
                fail("no argument list for %s" % n)
            self.add_method(n, cls, rest, args)

    def add_method(self, n, cls, member, args):
        self.add(n, "method", cls, member, method_args(args, cls, member))

    def run(self):
        self.methods_from_table, self.pending_methods, self.listed = [], [], {}
        self.conventions()
        self.free_functions()
        self.member_tables()
        self.export_tables()
        self.methods()
        return self


def closure_shape(kind, vtype):
    if kind == "reset" or vtype == "()":
        return "none"
    if kind == "set":
        if vtype in ("int", "float") or vtype.startswith("object:"):
            return "one 32-bit"
        return {"bool": "bool", "double": "double", "int64": "64-bit", "uint64": "64-bit",
                "string": "text"}.get(vtype, "collection" if vtype.startswith("collection:") else "?")
    args = [a.split()[0] for a in vtype.strip("()").split(", ")]
    if len(args) == 1:
        if args[0] in ("int", "float") or args[0].startswith("object:"):
            return "one 32-bit"
        return {"bool": "bool", "double": "double", "int64": "64-bit", "string": "text"}[args[0]]
    if args == ["string", "int"]:
        return "text and int"
    return "method-specific"


STATED_CLOSURE_ROWS = [
    ("none", "none"), ("one 32-bit", "one 32-bit value"), ("bool", "one bool"),
    ("double", "one double"), ("64-bit", "one 64-bit integer"), ("text", "one owned text"),
    ("collection", "op, index"), ("text and int", "an owned text and an int"),
    ("method-specific", "method-specific"),
]


def verify(d):
    problems = []

    def check(what, got, want):
        if got != want:
            if isinstance(got, list):
                got, want = sorted(set(got) - set(want)), sorted(set(want) - set(got))
                problems.append("%s: derived only %s, stated only %s" % (what, got, want))
            else:
                problems.append("%s: derived %s, stated %s" % (what, got, want))

    ex = d.exports
    check("total", len(ex), d.stated_total)
    kinds = collections.Counter(k for k, *_ in ex.values())
    array_creates = [n for n, (k, *_) in ex.items() if k == "free" and n.endswith("Array_create")]
    for pattern, count in d.stated.items():
        kind = {"<Class>_create": "create", "<Class>_release": "release",
                "<Class>_bind<Member>": "bind", "<Class>_set<Member>": "set",
                "<Class>_reset<Member>": "reset", "<Class>_<Method>": "method",
                "free functions": "free"}[pattern]
        check("pattern " + pattern, kinds[kind], count)

    binds = collections.Counter()
    for n, (k, c, m, vt) in ex.items():
        if k == "bind":
            key = ("events" if vt.startswith("event:") else "collections" if vt.startswith("collection:")
                   else "object reference" if vt.startswith("object:") else vt)
            binds[key] += 1
    check("binds by type", dict(binds), d.stated_binds)

    shapes = collections.Counter(closure_shape(k, vt) for k, c, m, vt in ex.values()
                                 if k in ("set", "reset", "method"))
    for key, prefix in STATED_CLOSURE_ROWS:
        (count,) = [c for row, c in d.stated_closures if row.startswith(prefix)]
        check("request closures " + key, shapes[key], count)
    check("request closure kinds", sorted(shapes), sorted(k for k, _ in STATED_CLOSURE_ROWS))

    # Every set is the set of a bound member; every reset that of a collection.
    for n, (k, c, m, vt) in ex.items():
        if k in ("set", "reset") and ex.get(c + "_bind" + m, (None,) * 4)[3] != vt:
            problems.append("%s has no bind of the same type" % n)
        if k == "reset" and not vt.startswith("collection:"):
            problems.append("%s resets a non-collection" % n)

    # The overview table of collections names each one with its item class.
    stated_lists, derived_lists = [], []
    for title, body in d.secs:
        for _, header, rows in tables(body):
            if header[:3] == ["class", "member", "item type"]:
                stated_lists += ["%s.%s %s" % (untick(r[0]), untick(r[1]), untick(r[2])) for r in rows]
    for n, (k, c, m, vt) in ex.items():
        if k == "bind" and vt.startswith("collection:"):
            derived_lists.append("%s.%s %s" % (c, m, vt.split(":")[1]))
    check("collections", sorted(derived_lists), sorted(stated_lists))

    # Every export name the interface text mentions has been derived.
    mentioned = set()
    for title, body in d.interface_sections() + [(t, b) for t, b in d.secs
                                                 if t in ("C interface conventions",
                                                          "Free functions of the C interface")]:
        mentioned |= set(IDENT_EXPORT.findall("\n".join(body)))
    for n in sorted(mentioned - set(ex)):
        problems.append("mentioned but not derived: " + n)
    # Classes whose exports the description lists in full have exactly those exports.
    for cls, names in d.listed.items():
        check("exports listed for " + cls, sorted(n for n, (k, c, *_) in ex.items() if c == cls),
              sorted(names))

    # Per-class figures stated in prose: "The 77 exports whose names begin with `vtrx`",
    # "`agc` (18 exports)", "The 28 exports, by class".
    per_class = collections.Counter(c for k, c, *_ in ex.values() if c != "-")
    for title, body in d.interface_sections():
        para = "\n".join(body)
        for count, cls in re.findall(r"The (\d+) exports whose names begin with `(\w+)`", para):
            check("exports of " + cls, per_class[cls], int(count))
        for cls, count in re.findall(r"`(\w+)` \((\d+) exports\)", para):
            check("exports of " + cls, per_class[cls], int(count))
        m = re.search(r"The (\d+) exports, by class: (.*)", para)
        if m:
            names = ticks(m.group(2))
            check("exports of " + title, len(names), int(m.group(1)))
            problems += ["listed but not derived: " + n for n in names if n not in ex]
        m = re.search(r"^Exports: (.*)$", para, re.M)
        if m:
            names = ticks(m.group(1))
            cls = names[0].split("_")[0]
            check("exports list of " + cls, sorted(n for n, (k, c, *_) in ex.items() if c == cls),
                  sorted(names))
    return problems, kinds, binds, shapes, per_class, array_creates


def main(argv):
    if len(argv) < 2:
        raise SystemExit("usage: export_names.py INTERFACE.md [--write|--check]")
    with open(argv[1], encoding="utf-8") as f:
        text = f.read()
    d = Derivation(text).run()
    problems, kinds, binds, shapes, per_class, array_creates = verify(d)

    print("exports: %d" % len(d.exports))
    for k in ("create", "release", "bind", "set", "reset", "method", "free"):
        print("  %-8s %4d" % (k, kinds[k]))
    print("  (the free functions include %d array creates: %s)" % (len(array_creates), ", ".join(sorted(array_creates))))
    print("binds by type: " + ", ".join("%s %d" % kv for kv in sorted(binds.items())))
    print("request closures: " + ", ".join("%s %d" % kv for kv in sorted(shapes.items())))
    print("per class:")
    for c in d.classes:
        ks = collections.Counter(k for k, cls, *_ in d.exports.values() if cls == c)
        print("  %-22s %4d  (bind %d, set %d, reset %d, method %d)" % (
            c, per_class[c], ks["bind"], ks["set"], ks["reset"], ks["method"]))

    names = "".join(n + "\n" for n in sorted(d.exports))
    sigs = "".join("\t".join((n,) + d.exports[n]) + "\n" for n in sorted(d.exports))
    here = os.path.dirname(os.path.abspath(__file__))
    paths = {os.path.join(here, "export_names.txt"): names,
             os.path.join(here, "export_signatures.tsv"): sigs}
    if "--write" in argv and not problems:
        for p, content in paths.items():
            with open(p, "w", encoding="utf-8") as f:
                f.write(content)
    if "--check" in argv:
        for p, content in paths.items():
            with open(p, encoding="utf-8") as f:
                if f.read() != content:
                    problems.append("%s differs from the derivation" % os.path.basename(p))
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
