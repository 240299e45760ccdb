#!/usr/bin/env python3
"""Checks that check-layers finds what it is there to find, on small trees:
an upward include, an upward link, a pending line that no longer occurs, one
platform folder including another, and in the main program an upward
include, an engine header, an engine library linked PUBLIC; a module beside
app/ that includes or links the program above it, and engine code that
includes a module; nested app folders (assist/sources) as libraries with
layers of their own; and nothing on a tree that keeps the rules."""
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

NESTED_RULES = """layer log : log
layer assist_sources : assist/sources
layer client : client
layer assist_compare : assist/compare
layer program : .
"""

MODULE_RULES = """layer testing : testing
layer preview : preview
layer style : style
layer panel : panel
module preview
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
    ('module keeps its layer', {
        'app/include-rules': MODULE_RULES,
        'preview/core/a.cpp': '#include "preview/core/a.h"\n#include "platform/apps/x.h"\n'
                              '#include "testing/t.h"\n#include <QString>\n',
        'app/testing/t.h': '#pragma once\n',
        'preview/CMakeLists.txt': 'add_library(preview_core STATIC core/a.cpp)\n'
                                  'target_link_libraries(preview_core PUBLIC platform_apps)\n',
        'app/style/s.cpp': '#include "preview/core/a.h"\n',
        'app/style/CMakeLists.txt': 'add_library(app_style STATIC s.cpp)\n'
                                    'target_link_libraries(app_style PUBLIC preview_core)\n',
    }, '', []),
    ('module includes and links the program above it', {
        'app/include-rules': MODULE_RULES,
        'preview/ui/pane.cpp': '#include "panel/p.h"\n#include "style/glass.h"\n',
        'app/panel/p.h': '#pragma once\n',
        'app/style/glass.h': '#pragma once\n',
        'preview/CMakeLists.txt': 'add_library(preview_ui STATIC ui/pane.cpp)\n'
                                  'target_link_libraries(preview_ui PUBLIC app_panel)\n',
        'app/panel/CMakeLists.txt': 'add_library(app_panel STATIC p.cpp)\n',
    }, '', ['preview/ui/pane.cpp:1: includes "panel/p.h": panel (panel) lies above preview',
            'preview/ui/pane.cpp:2: includes "style/glass.h": style (style) lies above preview',
            'preview/CMakeLists.txt:2: links app_panel: panel (panel) lies above preview']),
    ('engine includes a module', {
        'app/include-rules': MODULE_RULES,
        'engine/index/b.cpp': '#include "preview/core/a.h"\n',
    }, '', ['engine/index/b.cpp:1: includes "preview/core/a.h": a module of the main program']),
    ('nested folders are libraries of their own', {
        'app/include-rules': NESTED_RULES,
        'app/assist/CMakeLists.txt': 'add_subdirectory(sources)\nadd_subdirectory(compare)\n',
        'app/assist/sources/s.h': '#include "log/l.h"\n#include "assist/sources/t.h"\n',
        'app/assist/sources/detail/d.cpp': '#include "assist/sources/s.h"\n',
        'app/assist/sources/CMakeLists.txt': 'add_library(app_assist_sources STATIC s.cpp)\n'
                                             'target_link_libraries(app_assist_sources PUBLIC app_log)\n',
        'app/assist/compare/c.cpp': '#include "assist/sources/s.h"\n#include "client/c.h"\n',
        'app/assist/compare/CMakeLists.txt': 'add_library(app_assist_compare STATIC c.cpp)\n'
                                             'target_link_libraries(app_assist_compare PUBLIC app_assist_sources)\n',
        'app/log/l.h': '#pragma once\n',
        'app/client/c.h': '#pragma once\n',
        'app/main.cpp': '#include "assist/compare/c.h"\n',
    }, '', []),
    ('nested folder includes and links above it', {
        'app/include-rules': NESTED_RULES,
        'app/assist/sources/s.cpp': '#include "assist/compare/c.h"\n#include "client/c.h"\n',
        'app/assist/sources/CMakeLists.txt': 'add_library(app_assist_sources STATIC s.cpp)\n'
                                             'target_link_libraries(app_assist_sources PUBLIC app_assist_compare)\n',
        'app/assist/compare/c.h': '#pragma once\n',
        'app/assist/compare/CMakeLists.txt': 'add_library(app_assist_compare STATIC c.cpp)\n',
        'app/client/c.h': '#pragma once\n',
        'app/client/c.cpp': '#include "assist/compare/c.h"\n',
        'app/assist/other/o.cpp': '#include "log/l.h"\n',
        'app/assist/other/CMakeLists.txt': 'add_library(app_assist_other STATIC o.cpp)\n',
    }, '', ['app/assist/sources/s.cpp:1: includes "assist/compare/c.h": assist/compare '
            '(assist_compare) lies above assist/sources (assist_sources)',
            'app/assist/sources/s.cpp:2: includes "client/c.h": client (client) lies above '
            'assist/sources (assist_sources)',
            'app/client/c.cpp:1: includes "assist/compare/c.h": assist/compare (assist_compare) '
            'lies above client (client)',
            'app/assist/sources/CMakeLists.txt:2: links app_assist_compare: assist/compare '
            '(assist_compare) lies above assist/sources',
            'app/assist/other/o.cpp: folder "assist/other" has no layer',
            'app/assist/other: folder has no layer']),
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
