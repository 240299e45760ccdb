#!/usr/bin/env python3
"""Checks that check-layers finds what it is there to find, on small trees:
an upward include, an upward link, a pending line that no longer occurs, and
nothing on a tree that keeps the rules."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-layers')

RULES = """layer base : core
layer index : index
layer engine : api
"""

MODULE = """module preview includes platform settings shell/tarnix_log.h
module preview links app_log app_settings
"""

CASES = [
    # (name, files, rules extra, expected fragments of the output; empty: passes)
    ('clean', {
        'engine/core/a.h': '#pragma once\n',
        'engine/index/b.cpp': '#include "core/a.h"\n',
        'engine/index/CMakeLists.txt': 'add_library(engine_index STATIC b.cpp)\n'
                                       'target_link_libraries(engine_index PUBLIC engine_base)\n',
        'engine/core/CMakeLists.txt': 'add_library(engine_base STATIC a.cpp)\n',
        'engine/api/CMakeLists.txt': 'add_library(engine_api STATIC c.cpp)\n'
                                     'target_link_libraries(engine_api PUBLIC engine_index)\n',
    }, '', []),
    ('upward include', {
        'engine/index/b.cpp': '#include "api/engine.h"\n',
    }, '', ['engine/index/b.cpp:1: includes "api/engine.h": api (engine) lies above index']),
    ('upward link from a test', {
        'engine/index/CMakeLists.txt': 'add_library(engine_index STATIC b.cpp)\n'
                                       '# engine_api in a comment is no link\n'
                                       'tarnix_test(NAME t SOURCES t.cpp LIBS engine_api)\n',
        'engine/api/CMakeLists.txt': 'add_library(engine_api STATIC c.cpp)\n',
    }, '', ['engine/index/CMakeLists.txt:3: links engine_api: api (engine) lies above index']),
    ('stale pending line', {
        'engine/index/b.cpp': '#include "core/a.h"\n',
    }, 'pending engine/index/b.cpp api/engine.h\n', ['no longer occurs: remove the line']),
    ('module includes what its rules name', {
        'preview/core/a.cpp': '#include "preview/core/a.h"\n#include "platform/apps/x.h"\n'
                              '#include "shell/tarnix_log.h"\n#include <QString>\n',
        'preview/CMakeLists.txt': 'target_link_libraries(preview_core PUBLIC app_log platform_apps)\n',
    }, MODULE, []),
    ('module includes the panel', {
        'preview/ui/pane.cpp': '#include "panel/glass.h"\n#include "shell/tarnix_app.h"\n',
    }, MODULE, ['preview/ui/pane.cpp:1: includes "panel/glass.h"', 'preview/ui/pane.cpp:2: includes "shell/tarnix_app.h"']),
    ('module links the panel', {
        'preview/CMakeLists.txt': 'target_link_libraries(preview_ui PUBLIC app_panel)\n',
    }, MODULE, ['preview/CMakeLists.txt:1: links app_panel']),
    ('engine includes a module', {
        'engine/index/b.cpp': '#include "preview/core/a.h"\n',
    }, MODULE, ['engine/index/b.cpp:1: includes "preview/core/a.h"']),
    ('pending line excuses its include', {
        'engine/index/b.cpp': '#include "api/engine.h"\n',
    }, 'pending engine/index/b.cpp api/engine.h\n', []),
]


def run(files, extra):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'engine'))
        with open(os.path.join(root, 'engine', 'include-rules'), 'w') as f:
            f.write(RULES + extra)
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


def main():
    failures = 0
    for name, files, extra, expected in CASES:
        code, out = run(files, extra)
        ok = (code == 0 and not out.strip()) if not expected else (
            code == 1 and all(e in out for e in expected))
        if not ok:
            failures += 1
            print(f'FAIL {name}: status {code}, output:\n{out}')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
