#!/usr/bin/env python3
"""The libraries' structure drawn from their includes, checked against their link lines.

Reads the graph CMake writes at configure time (cmake/LibraryGraph.cmake), maps every
#include of a library's files to the library that owns the included file, and fails when a
library includes one it does not link (directly or through its links), or when the links or
the includes between libraries go round in a circle.

With --object-sets, it reads the built libraries instead (nm), and fails when an archive has a
member that defines what a set of objects defines (a library linked as objects: the reporting
services): a program linking that archive could get the definition from it, beside its own
stand-ins or twice.

  library_floors.py GRAPH [--print] [--at-least LIBRARIES INCLUDES]
  library_floors.py GRAPH --object-sets NM
  library_floors.py --self-test [NM CXX AR]
"""
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
HEADER_EXTENSIONS = ('.h', '.hpp', '.inl', '.ipp')
SOURCE_EXTENSIONS = ('.cpp', '.cc', '.c')


class Graph:
    def __init__(self, path):
        self.dirs, self.sources, self.own, self.inc, self.links = {}, {}, {}, {}, {}
        self.archives, self.objects = {}, {}
        with open(path) as f:
            for line in f:
                kind, _, rest = line.rstrip('\n').partition(' ')
                name, _, value = rest.partition(' ')
                if not value:
                    continue
                if kind == 'lib':
                    self.dirs[name] = os.path.normpath(value)
                    for table in (self.sources, self.own, self.inc, self.links):
                        table.setdefault(name, [])
                elif kind == 'src':
                    self.sources[name].append(os.path.normpath(value))
                elif kind == 'own':
                    self.own[name].append(os.path.normpath(value))
                elif kind == 'inc':
                    self.inc[name].append(os.path.normpath(value))
                elif kind == 'link':
                    self.links[name].append(value)
                elif kind == 'archive':
                    self.archives[name] = value
                elif kind == 'objects':
                    self.objects.setdefault(name, []).append(value)
        for name in self.links:
            self.links[name] = sorted({l for l in self.links[name] if l in self.dirs and l != name})
        # A file belongs to the library that lists it; any other to the library with the
        # deepest folder holding it (its own folder or an include folder it declares).
        self.file_owner = {}
        for name, files in self.sources.items():
            for f in files:
                self.file_owner.setdefault(f, name)
        self.roots = []
        for name in self.dirs:
            for root in [self.dirs[name]] + self.own[name]:
                self.roots.append((root, -len(self.sources[name]), name))
        self.roots.sort(key=lambda r: (-len(r[0]), r[1]))
        self.search = {}

    def owner(self, path):
        if path in self.file_owner:
            return self.file_owner[path]
        for root, _, name in self.roots:
            if path == root or path.startswith(root + os.sep):
                return name
        return None

    def files(self, name):
        """The library's own files: its listed sources and the headers under its folders."""
        found = {f for f in self.sources[name] if f.endswith(SOURCE_EXTENSIONS + HEADER_EXTENSIONS)
                 and os.path.isfile(f)}
        for root in {self.dirs[name]} | set(self.own[name]):
            for folder, subfolders, names in os.walk(root):
                subfolders[:] = [s for s in subfolders if s != 'program']
                for n in names:
                    path = os.path.join(folder, n)
                    if n.endswith(HEADER_EXTENSIONS) and self.owner(path) == name:
                        found.add(path)
        return sorted(found)

    def closure(self, name):
        seen, todo = set(), [name]
        while todo:
            for l in self.links[todo.pop()]:
                if l not in seen:
                    seen.add(l)
                    todo.append(l)
        return seen


def resolve(graph, name, path, included, quoted, cache={}):
    """Where the compiler finds the include: beside the file (quoted), on the library's own
    include path, else on any library's (a header may compile only in a consumer's files).
    Folders outside every library (the system's) cannot give a library's file: not looked in."""
    if name not in graph.search:
        graph.search[name] = [d for d in dict.fromkeys(
            graph.inc[name] + [d for other in graph.dirs for d in graph.own[other]]) if graph.owner(d)]
    key = (os.path.dirname(path) if quoted else None, name, included)
    if key not in cache:
        cache[key] = None
        for folder in ([key[0]] if quoted else []) + graph.search[name]:
            candidate = os.path.normpath(os.path.join(folder, included))
            if os.path.isfile(candidate):
                cache[key] = candidate
                break
    return cache[key]


def find_cycle(edges):
    """One circle in the graph, as a list of names, or None."""
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(graph_path, show, at_least, out=sys.stdout):
    graph = Graph(graph_path)
    errors, uses, count = [], {name: set() for name in graph.dirs}, 0
    for name in sorted(graph.dirs):
        allowed = graph.closure(name)
        for path in graph.files(name):
            with open(path, errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(graph, name, path, m.group(2), m.group(1) == '"')
                    if not target:
                        continue  # the system's or the compiler's
                    other = graph.owner(target)
                    if not other:
                        errors.append('%s:%d: %s includes "%s", a file of no library'
                                      % (path, number, name, m.group(2)))
                        continue
                    if other == name:
                        continue
                    count += 1
                    uses[name].add(other)
                    if other not in allowed:
                        errors.append('%s:%d: %s includes "%s" of %s, which it does not link'
                                      % (path, number, name, m.group(2), other))
    for kind, edges in (('links', graph.links), ('includes', uses)):
        cycle = find_cycle(edges)
        if cycle:
            errors.append('the libraries\' %s go round: %s' % (kind, ' -> '.join(cycle)))
    if show:
        for name in sorted(uses):
            print('%s: %s' % (name, ' '.join(sorted(uses[name])) or '-'), file=out)
    if at_least and (len(graph.dirs) < at_least[0] or count < at_least[1]):
        errors.append('found %d libraries and %d includes between them, fewer than %d and %d: '
                      'is the graph file complete?' % (len(graph.dirs), count, at_least[0], at_least[1]))
    for e in errors:
        print('error: ' + e, file=out)
    if not errors:
        print('%d libraries, %d includes between them, every one along the links' % (len(graph.dirs), count),
              file=out)
    return not errors


# Definitions a program can get only once: functions and data, not the weak ones (inline
# functions, template instances) that every object may carry.
STRONG_TYPES = set('TDBRGS')


def strong_definitions(nm, path, errors):
    """(member, symbol) for every strong global definition in an object or each member of an
    archive."""
    if not os.path.isfile(path):
        errors.append('%s: not built (build the tree first)' % path)
        return []
    run = subprocess.run([nm, '-g', '--defined-only', '-P', '-A', path], capture_output=True, text=True)
    if run.returncode != 0:
        errors.append('%s: %s failed: %s' % (path, nm, run.stderr.strip()))
        return []
    found = []
    for line in run.stdout.splitlines():
        where, _, fields = line.rpartition(': ')
        fields = fields.split()
        if len(fields) >= 2 and fields[1] in STRONG_TYPES:
            member = where[where.find('[') + 1:-1] if where.endswith(']') else os.path.basename(where)
            found.append((member, fields[0]))
    return found


def check_object_sets(graph_path, nm, out=sys.stdout):
    graph = Graph(graph_path)
    errors, owner = [], {}
    for name in sorted(graph.objects):
        for path in graph.objects[name]:
            for _, symbol in strong_definitions(nm, path, errors):
                owner.setdefault(symbol, name)
    if not owner and not errors:
        errors.append('no object set defines anything: is the graph file complete?')
    found = {}
    for name in sorted(graph.archives):
        for member, symbol in strong_definitions(nm, graph.archives[name], errors):
            if symbol in owner:
                found.setdefault((graph.archives[name], member, owner[symbol]), []).append(symbol)
    for (archive, member, objects), symbols in sorted(found.items()):
        errors.append('%s: member %s defines %s of the object set %s (%d in all): a program linking the '
                      'archive could get it there' % (archive, member, symbols[0], objects, len(symbols)))
    for e in errors:
        print('error: ' + e, file=out)
    if not errors:
        print('%d archives, %d object sets: no archive defines what an object set does'
              % (len(graph.archives), len(graph.objects)), file=out)
    return not errors


def self_test_object_sets(nm, cxx, ar):
    """A set of objects and an archive: apart, then the archive with one of the set's objects in
    it; an inline function both define is no clash."""
    import io
    with tempfile.TemporaryDirectory() as root:
        def build(name, text):
            source = os.path.join(root, name + '.cpp')
            with open(source, 'w') as f:
                f.write('inline int Shared() { return 7; }\n' + text)
            subprocess.run([cxx, '-c', '-o', os.path.join(root, name + '.o'), source], check=True)
            return os.path.join(root, name + '.o')

        service = build('Service', 'int Service() { return Shared(); }\nint g_serviceCount = 1;\n')
        client = build('Client', 'int Service();\nint Client() { return Service() + Shared(); }\n')

        def run(members, expect_ok, expect_text):
            archive = os.path.join(root, 'libclient.a')
            if os.path.exists(archive):
                os.remove(archive)
            subprocess.run([ar, 'rcs', archive] + members, check=True)
            graph = os.path.join(root, 'graph.txt')
            with open(graph, 'w') as f:
                f.write('lib client %s\narchive client %s\nlib services %s\nobjects services %s\n'
                        % (root, archive, root, service))
            out = io.StringIO()
            ok = check_object_sets(graph, nm, out)
            if ok != expect_ok or expect_text not in out.getvalue():
                print('self-test failed: expected %s with "%s", got:\n%s' % (expect_ok, expect_text, out.getvalue()))
                return False
            return True

        apart = run([client], True, '1 archives, 1 object sets')
        inside = run([client, service], False, 'member Service.o defines _Z7Servicev of the object set services (2 in all)')
        return apart and inside


def self_test():
    """A tiny tree of three libraries: clean, then with an include up a floor, then with links
    that go round."""
    import io
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
            return path

        low = write('low/include/Low/Low.h', '#pragma once\n#include <vector>\n')
        write('low/Low.cpp', '#include "Low/Low.h"\n#include "Private.h"\n')
        write('low/Private.h', '#pragma once\n')
        write('mid/include/Mid/Mid.h', '#include "Low/Low.h"\n')
        write('mid/Mid.cpp', '#include "Mid/Mid.h"\n')
        write('high/High.cpp', '#include <Mid/Mid.h>\n#include "Low/Low.h"\n')
        libs = {'low': [], 'mid': ['low'], 'high': ['mid']}

        def graph(links):
            lines = []
            inc = {'low': ['low/include', 'low'], 'mid': ['mid/include', 'mid', 'low/include'],
                   'high': ['high', 'mid/include', 'low/include']}
            for name in libs:
                lines.append('lib %s %s/%s' % (name, root, name))
                lines += ['src %s %s/%s/%s.cpp' % (name, root, name, name.capitalize())]
                if name != 'high':
                    lines.append('own %s %s/%s/include' % (name, root, name))
                lines += ['inc %s %s/%s' % (name, root, d) for d in inc[name]]
                lines += ['link %s %s' % (name, l) for l in links[name]]
            return write('graph.txt', '\n'.join(lines) + '\n')

        def run(links, expect_ok, expect_text):
            out = io.StringIO()
            ok = check(graph(links), True, (3, 3), out)
            text = out.getvalue()
            if ok != expect_ok or expect_text not in text:
                print('self-test failed: expected %s with "%s", got:\n%s' % (expect_ok, expect_text, text))
                return False
            return True

        good = run(libs, True, 'high: low mid\nlow: -\nmid: low\n')
        with open(low, 'a') as f:
            f.write('\n#include "Mid/Mid.h"\n')
        up = run(libs, False, '%s:4: low includes "Mid/Mid.h" of mid, which it does not link' % low)
        round_links = dict(libs, low=['high'])
        circle = run(round_links, False, "links go round: high -> mid -> low -> high")
        return good and up and circle


def main(argv):
    if argv[1:2] == ['--self-test'] and len(argv) in (2, 5):
        ok = self_test() and (len(argv) == 2 or self_test_object_sets(*argv[2:5]))
        print('self-test ' + ('passed' if ok else 'failed'))
        return 0 if ok else 1
    args = argv[1:]
    if len(args) == 3 and args[1] == '--object-sets':
        return 0 if check_object_sets(args[0], args[2]) else 1
    show = '--print' in args
    args = [a for a in args if a != '--print']
    at_least = None
    if '--at-least' in args:
        i = args.index('--at-least')
        at_least = (int(args[i + 1]), int(args[i + 2]))
        del args[i:i + 3]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    return 0 if check(args[0], show, at_least) else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
