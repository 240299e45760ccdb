#!/usr/bin/env python3
"""Checks that count-callbacks lists the std::function members of small
headers with their lines: beside digit separators and character literals of
every form, an alias declared in another header, and what is not a member
(a parameter, a container, an alias, a function)."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'count-callbacks')

HEADERS = {
    'alias.h': """#pragma once
#include <functional>
using Log = std::function<void(int)>;
""",
    # Each member follows something the reading of literals could take for
    # the start of one that swallows what follows.
    'timer.h': """#pragma once
#include <functional>
class Timer {
  public:
    struct Options {
        static constexpr long kMaxSeconds = 86'400;
        long hex = 0xFF'FF;
        Log log;
        std::function<long()> now;
    };
    // Don't count this: std::function<void()> commented;
    char quote = '\\'';
    std::function<void()> afterQuote;
    char16_t wide = u'x';
    std::function<void()> afterWide;
    const char* text = "a ' lone quote";
    std::function<void()> afterText;
    double fraction = 1'000.5;
    std::function<void()> afterFraction;

    void run(std::function<void()> parameter);
    std::vector<std::function<void()>> many;
    using Handler = std::function<void()>;
    std::function<void()> make();
};
""",
}

EXPECTED = [
    'timer.h:8  Options::log  (alias)',
    'timer.h:9  Options::now',
    'timer.h:13  Timer::afterQuote',
    'timer.h:15  Timer::afterWide',
    'timer.h:17  Timer::afterText',
    'timer.h:19  Timer::afterFraction',
]


def main():
    with tempfile.TemporaryDirectory() as root:
        for name, text in HEADERS.items():
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, '--list', root], capture_output=True,
                              text=True)
    *members, totals = done.stdout.splitlines() or ['']
    # The listing names headers from the repository's root: the tree's own
    # folder ends that part of the path.
    members = [m.split(os.path.basename(root) + os.sep, 1)[-1] for m in members]
    if done.returncode != 0 or members != EXPECTED:
        print(f'FAIL: status {done.returncode}, listed:\n' + '\n'.join(members) +
              '\nexpected:\n' + '\n'.join(EXPECTED) + '\n' + done.stderr)
        return 1
    if not totals.startswith('5 std::function members written out, in 1 headers; 6 '):
        print('FAIL: the totals are ' + totals)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
