#!/usr/bin/env python3
"""Runs every command the README gives on the default build.

Run after the README's two set-up commands (tools/run-demo.sh, and
tools/test-all.sh, which builds the whole default configuration). Every code
span or indented line of README.md that is a command is run with a small
input or with its usage: the demo tools on clips written into a temporary
folder, the main job into a temporary folder, the benchmarks listing their
cases, the other scripts with --help, and cmake and ctest on the default
preset (ctest only lists its tests). A program named without its path
must be one the build made. A command fails the check when it does not
exit as expected, when it names a binary the build does not have, or when it
is of a kind this check does not know how to run; the programs the README
gives under build/default/tools/ must also be among what tools/run-demo.sh
builds, and that and bench/compare-intra-codec.sh must build the SIMD
services libraries. Takes well under a minute.

usage: tools/check-readme-commands.py [README]
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = 'build/default'
# Scripts that take too long or change the machine: their usage only.
USAGE_ONLY = {'tools/test-all.sh', 'tools/install-deps.sh', 'tools/fuzz-smoke.sh', 'tools/fuzz-regressions.sh',
              'bench/compare-intra-codec.sh', 'tools/check-build-order.py', 'tools/check-readme-commands.py'}
# The scripts that build the tools and hosts the README names, and what
# they must build.
SERVICES = ['VektaneAVX.so', 'VektaneAVX2.so']
ENVIRONMENT = re.compile(r'^[A-Z_][A-Z0-9_]*=')

failures = []


def fail(what):
    failures.append(what)
    print(f'FAIL {what}')


def commands(readme):
    """The README's commands in order: code spans (which may wrap lines)
    and indented code lines."""
    text = open(readme, encoding='utf-8').read()
    found = []
    for line in text.splitlines():
        if line.startswith('    ') and not line.lstrip().startswith('|'):
            found.append(line.strip())
    found += [' '.join(span.split()) for span in re.findall(r'`([^`]+)`', text)]
    return [c for c in dict.fromkeys(found) if is_command(c)]


def is_command(text):
    first = text.split()[0]
    if ENVIRONMENT.match(first) or first.endswith('/'):
        return False
    if first in ('cmake', 'ctest'):
        return True
    if re.match(r'^(tools|bench)/[^ ]*\.(sh|py)$', first) or first.startswith(BUILD + '/'):
        return True
    # A program named by itself (kestrix-host demo, kestrix-test-clips).
    return re.match(r'^kestrix[-_][a-z0-9_-]+$', first) is not None


def run(command, expect=0, env=None, timeout=120):
    shown = ' '.join(shlex.quote(word) for word in command)
    try:
        done = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, timeout=timeout,
                              env=dict(os.environ, **(env or {})))
    except (OSError, subprocess.TimeoutExpired) as error:
        fail(f'{shown}: {error}')
        return None
    if done.returncode != expect:
        fail(f'{shown}: exit status {done.returncode}, not {expect}\n{done.stdout[-2000:]}{done.stderr[-2000:]}')
        return None
    print(f'ok   {shown}')
    return done


def usage(program):
    """--help: usage on standard output, nothing on standard error, exit 0."""
    done = run([program, '--help'])
    if done and ('usage:' not in done.stdout or done.stderr):
        fail(f'{program} --help: no usage on standard output, or something on standard error')


def built_files(targets):
    """What building the targets makes: their outputs and everything they need."""
    files = set()
    for target in targets:
        query = subprocess.run(['ninja', '-C', BUILD, '-t', 'query', target], cwd=ROOT, capture_output=True, text=True)
        inputs = subprocess.run(['ninja', '-C', BUILD, '-t', 'inputs', target], cwd=ROOT, capture_output=True,
                                text=True)
        if query.returncode != 0 or inputs.returncode != 0:
            fail(f'the build has no target {target}')
            continue
        files.update(line.strip() for line in query.stdout.splitlines()[2:] if line.startswith('    '))
        files.update(inputs.stdout.split())
    return files


def script_targets(script):
    """The targets of the script's `cmake --build ... --target` lines."""
    targets = []
    for line in open(os.path.join(ROOT, script), encoding='utf-8'):
        match = re.match(r'^\s*cmake --build --preset default --target ([^>|&;]*)', line)
        if match:
            targets += [t for t in match.group(1).split() if not t.startswith('-')]
    return targets


def check_builds(script, wanted):
    files = built_files(script_targets(script))
    for path in wanted:
        if path not in files:
            fail(f'{script} does not build {path}')


class Inputs:
    """The placeholders of the README's commands, filled with small inputs."""

    def __init__(self, work):
        self.work = work
        self.count = 0
        clips = self.folder()
        picture = os.path.join(BUILD, 'tools/picture/kestrix-picture')
        if run([picture, 'write', clips]) is None:
            raise SystemExit(f'{picture} write failed: nothing to run the commands on')
        self.clip = os.path.join(clips, 'demo.ktrx')

    def folder(self):
        self.count += 1
        return os.path.join(self.work, f'folder{self.count}')

    def fill(self, command):
        fills = {
            '<clip>': lambda: self.clip,
            '<folder>': self.folder,
            '<name>': lambda: 'default',
            '<threads>': lambda: '1',
            '<repeats>': lambda: '1',
            '[frames]': lambda: '2',
            '[frame]': lambda: '1',
            '[frame [output [in_flight]]]': lambda: '0 rgbau8_quarter 2',
        }
        for placeholder, value in fills.items():
            while placeholder in command:
                command = command.replace(placeholder, value(), 1)
        return command


def programs_named(all_commands):
    """Every build/default path the README gives, by program name."""
    paths = {}
    for command in all_commands:
        first = command.split()[0]
        if first.startswith(BUILD + '/') and '*' not in first:
            paths[os.path.basename(first)] = first
    return paths


def check(command, inputs, paths, helped):
    words = command.split()
    first = words[0]
    if first in ('cmake', 'ctest'):
        filled = shlex.split(inputs.fill(command))
        if '--install' in filled:
            prefix = filled[filled.index('--prefix') + 1]
            if run(filled):
                for header in ('KestrixAPI.h', 'kestrix_com.h', 'kestrix_decoder_services.h', 'kestrix_simd_services.h'):
                    if not os.path.exists(os.path.join(prefix, 'include/KestrixAPI', header)):
                        fail(f'{command}: installs no {header}')
            return
        run(filled + (['-N'] if first == 'ctest' else []))
        return
    if first in USAGE_ONLY or first == 'tools/run-demo.sh' and len(words) == 1:
        usage(first)
        return
    if first == 'tools/run-demo.sh':
        run(shlex.split(inputs.fill(command)), timeout=300)
        return
    if '*' in first:
        matches = sorted(glob.glob(os.path.join(ROOT, first)))
        if not matches:
            fail(f'{command}: the build has no {first}')
        for program in matches:
            done = run([program, '--benchmark_list_tests'])
            if done and not done.stdout.strip():
                fail(f'{program} lists no benchmark')
        return
    program = first
    if not first.startswith(BUILD + '/'):
        program = paths.get(first) or next(iter(glob.glob(f'{ROOT}/{BUILD}/**/{first}', recursive=True)), None)
        if program is None:
            fail(f'{command}: the build has no program {first}')
            return
        if not re.search(r'<[^>]*>', command):
            return  # a program or its command only named (`kestrix-host demo`): it is there
    if not os.access(os.path.join(ROOT, program), os.X_OK):
        fail(f'{command}: the build has no {program}')
        return
    if program not in helped:
        helped.add(program)
        usage(program)
    filled = inputs.fill(' '.join([program] + words[1:]))
    if re.search(r'<[^>]*>|\[[^\]]*\]', filled):
        fail(f'{command}: this check does not know how to run it ({filled})')
        return
    run(shlex.split(filled))


def main():
    if sys.argv[1:2] in (['-h'], ['--help']):
        print(__doc__.strip())
        return
    if len(sys.argv) > 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    readme = sys.argv[1] if len(sys.argv) == 2 else os.path.join(ROOT, 'README.md')
    all_commands = commands(readme)
    paths = programs_named(all_commands)
    services = [s for s in SERVICES if os.path.exists(os.path.join(ROOT, BUILD, s))]
    tools = [p[len(BUILD) + 1:] for p in paths.values() if p.startswith(BUILD + '/tools/')]
    check_builds('tools/run-demo.sh', tools + services)
    check_builds('bench/compare-intra-codec.sh', services)
    with tempfile.TemporaryDirectory(prefix='kestrix-readme-') as work:
        inputs = Inputs(work)
        helped = set()
        for command in all_commands:
            check(command, inputs, paths, helped)
    print(f'{len(all_commands)} commands, {len(failures)} failed')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
