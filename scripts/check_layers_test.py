#!/usr/bin/env python3
"""Checks that check-layers finds what it is there to find, on small trees:
an upward include, an upward link, a pending line that no longer occurs, one
platform folder including another, and in the main program an upward
include, an engine header, an engine library linked PUBLIC; and nothing on a
tree that keeps the rules."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-layers')

RULES = """layer base : core
layer platform : platform
layer index : index
layer engine : api
"""

APP_RULES = """layer client : client
layer panel : panel
layer program : .
engine core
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
    ('pending line excuses its include', {
        'engine/index/b.cpp': '#include "api/engine.h"\n',
    }, 'pending engine/index/b.cpp api/engine.h\n', []),
    ('platform folders are units', {
        'platform/a/x.cpp': '#include "platform/b/y.h"\n#include "core/a.h"\n',
        'platform/b/y.h': '#pragma once\n',
    }, '', ['platform/a/x.cpp:1: includes "platform/b/y.h": platform/b (platform) lies beside '
            'platform/a (platform)']),
    ('allowed platform folder', {
        'platform/a/x.cpp': '#include "platform/b/y.h"\n',
    }, 'allow platform/a -> platform/b\n', []),
    ('app keeps its layers', {
        'app/include-rules': APP_RULES,
        'app/panel/p.cpp': '#include "client/c.h"\n#include "tarnix.h"\n#include "core/a.h"\n'
                           '#include "platform/b/y.h"\n#include <QWidget>\n',
        'app/client/c.h': '#pragma once\n',
        'engine/core/a.h': '#pragma once\n',
        'app/main.cpp': '#include "panel/p.h"\n',
        'app/panel/CMakeLists.txt': 'add_library(app_panel STATIC p.cpp)\n'
                                    'target_link_libraries(app_panel PUBLIC app_client PRIVATE engine_all)\n',
        'app/client/CMakeLists.txt': 'add_library(app_client STATIC c.cpp)\n',
    }, '', []),
    ('app upward include and link', {
        'app/include-rules': APP_RULES,
        'app/client/c.cpp': '#include "panel/p.h"\n',
        'app/panel/p.h': '#pragma once\n',
        'app/client/CMakeLists.txt': 'add_library(app_client STATIC c.cpp)\n'
                                     'tarnix_test(NAME t SOURCES t.cpp\n  LIBS app_panel)\n',
        'app/panel/CMakeLists.txt': 'add_library(app_panel STATIC p.cpp)\n',
    }, '', ['app/client/c.cpp:1: includes "panel/p.h": panel (panel) lies above client (client)',
            'app/client/CMakeLists.txt:2: links app_panel: panel (panel) lies above client']),
    ('app reaches into the engine', {
        'app/include-rules': APP_RULES,
        'app/panel/p.cpp': '#include "api/engine.h"\n',
        'engine/api/engine.h': '#pragma once\n',
        'app/panel/CMakeLists.txt': 'add_library(app_panel STATIC p.cpp)\n'
                                    'target_link_libraries(app_panel\n  PUBLIC engine_all)\n',
    }, '', ['app/panel/p.cpp:1: includes "api/engine.h": the main program sees the engine only',
            'app/panel/CMakeLists.txt:2: app_panel links engine_all PUBLIC']),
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
