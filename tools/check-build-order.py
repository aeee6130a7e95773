#!/usr/bin/env python3
"""Checks that a built tree orders its generated headers before their readers.

A source that includes a header the build writes compiles only if the build
graph says the header comes first; otherwise it works or fails by the luck of
the job order. After a build, ninja's dependency log says which header every
object read; this walks the graph of build.ninja and reports each object that
read a generated header without depending on its generation.

usage: check-build-order.py BUILD_DIR GENERATED_HEADER...
(header paths relative to BUILD_DIR); exits 1 if an object is unordered.
"""
import os
import re
import subprocess
import sys

SEPARATORS = {'|', '||', '|@'}


def split_unescaped(text):
    return [part.replace('$ ', ' ').replace('$:', ':')
            for part in re.split(r'(?<!\$) ', text) if part]


def read_graph(build_dir):
    """Maps every output of build.ninja to all of its inputs (explicit,
    implicit and order-only), as absolute paths."""
    def absolute(path):
        return os.path.normpath(os.path.join(build_dir, path))

    text = open(os.path.join(build_dir, 'build.ninja')).read().replace('$\n', '')
    graph = {}
    for line in text.splitlines():
        if not line.startswith('build '):
            continue
        outputs, _, rest = line[len('build '):].partition(': ')
        inputs = [absolute(i) for i in split_unescaped(rest)[1:] if i not in SEPARATORS]
        for output in split_unescaped(outputs):
            if output not in SEPARATORS:
                graph[absolute(output)] = inputs
    return graph, absolute


def reachable(graph, start):
    seen, stack = set(), [start]
    while stack:
        for node in graph.get(stack.pop(), ()):
            if node not in seen:
                seen.add(node)
                stack.append(node)
    return seen


def objects_and_headers(build_dir, absolute):
    log = subprocess.run(['ninja', '-C', build_dir, '-t', 'deps'],
                         check=True, capture_output=True, text=True).stdout
    current = None
    for line in log.splitlines():
        if line and not line.startswith(' '):
            current = line.split(': #deps')[0]
            yield current, None
        elif line.strip() and current:
            yield current, absolute(line.strip())


def main():
    if sys.argv[1:2] in (['-h'], ['--help']):
        print(__doc__.strip())
        return
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    build_dir = os.path.abspath(sys.argv[1])
    graph, absolute = read_graph(build_dir)
    generated = {absolute(h) for h in sys.argv[2:]}
    readers = {}
    for obj, header in objects_and_headers(build_dir, absolute):
        readers.setdefault(obj, set())
        if header in generated:
            readers[obj].add(header)
    unordered = [(obj, sorted(headers - reachable(graph, absolute(obj))))
                 for obj, headers in sorted(readers.items()) if headers]
    unordered = [(obj, missing) for obj, missing in unordered if missing]
    for obj, missing in unordered:
        print(f'{obj} reads {", ".join(missing)} without depending on its generation')
    checked = sum(1 for headers in readers.values() if headers)
    print(f'{checked} objects read a generated header; {len(unordered)} unordered')
    sys.exit(1 if unordered else 0)


if __name__ == '__main__':
    main()
