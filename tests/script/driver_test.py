"""Checks kx-script, whose path is the argument, and what needs a process of its own or Python as a witness."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

DRIVER = sys.argv.pop()


def run(*sources, **environment):
    with tempfile.TemporaryDirectory() as folder:
        names = [f"{number}.js" for number in range(len(sources))]
        for name, source in zip(names, sources):
            Path(folder, name).write_text(source, encoding="utf-8")
        result = subprocess.run([os.path.abspath(DRIVER), *names], cwd=folder, env={**os.environ, **environment},
                                capture_output=True, encoding="utf-8", check=False)
    return result.returncode, result.stdout, result.stderr


class Driver(unittest.TestCase):
    def test_files_share_one_state_and_the_first_error_ends_the_run(self):
        self.assertEqual(run("var a = 1", "'use strict'; print(this.a, 'b')"), (0, "1 b\n", ""))
        self.assertEqual(run("print(1)", "\n)", "print(2)"),
                         (1, "1\n", "SyntaxError: 1.js:2: unexpected token in expression: ')'\n"))

    def test_local_time_is_standard_time_in_the_zone_of_the_process(self):
        script = "var d = new Date(0); print(d, d.getTimezoneOffset(), d.getHours(), +new Date(1970, 0, 1))"
        self.assertEqual(run(script, TZ="CET-1CEST,J1,J365")[1], "1970-01-01T01:00:00.000+01:00 -60 1 -3600000\n")
        self.assertEqual(run(script, TZ="NST3:30")[1], "1969-12-31T20:30:00.000-03:30 210 20 12600000\n")

    def test_json_agrees_with_python(self):
        value = {"text": "".join(map(chr, range(1, 0x3000, 7))) + "\u2028\U0001F600", "10": {}, "2": [],
                 "": [None, True, {"numbers": [0.1, -1e-310, 1.7976931348623157e308, 2**31, 1 / 3]}]}
        script = f"print(JSON.stringify(JSON.parse({json.dumps(json.dumps(value))}), null, 2))"
        self.assertEqual(json.loads(run(script)[1]), value)


unittest.main()
