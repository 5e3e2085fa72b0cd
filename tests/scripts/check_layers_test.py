#!/usr/bin/env python3
# scripts/check-layers on small trees of its own: an include of a header above its layer is
# reported however it is spelt, one beside or below is not.
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

CASES = [
    # (name, including header, include line, whether it breaks the layers)
    ("bare name upward", "core/model/base/Low.h", '#include "High.h"', True),
    ("dot-dot path upward", "core/model/base/Low.h", '#include "../performance/High.h"', True),
    ("dot-dot path to the folder above", "core/object/Thing.h", '#include "../server/Top.h"', True),
    ("dot-dot path downward", "core/model/performance/High.h", '#include "../base/Low.h"', False),
    ("path beside", "core/model/performance/High.h", '#include "./Beside.h"', False),
]

HEADERS = ["core/model/base/Low.h", "core/model/performance/High.h",
           "core/model/performance/Beside.h", "core/object/Thing.h", "core/server/Top.h"]


def layer_errors(includer, line):
    with tempfile.TemporaryDirectory() as root:
        for header in HEADERS:
            path = os.path.join(root, header)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write("#pragma once\n" + (line + "\n" if header == includer else ""))
        run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return [l for l in run.stderr.splitlines() if l.strip().startswith(includer + " includes")]


failed = 0
for name, includer, line, breaks in CASES:
    errors = layer_errors(includer, line)
    if bool(errors) != breaks:
        print(f"FAIL {name}: {line} in {includer} " + ("not reported" if breaks else f"reported: {errors}"))
        failed += 1
    else:
        print(f"ok   {name}")
sys.exit(1 if failed else 0)
