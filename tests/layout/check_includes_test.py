#!/usr/bin/env python3
"""The include check, on small trees: it passes one whose includes point one
way and names each fault of one whose includes do not."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402


def make_tree(root, files):
    for path, includes in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            for target in includes:
                out.write(f'#include "{target}"\n')


class CheckIncludes(unittest.TestCase):
    def faults(self, files):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return check_includes.faults_in(root)

    def test_includes_down_the_rooms_pass(self):
        self.assertEqual([], self.faults({
            "launcher/main.cc": ["launcher/main.h", "archive/unpack.h",
                                 "supervision/shared.h", "onefile_format.h"],
            "archive/unpack.cc": ["archive/unpack.h", "common/text.h"],
            "common/text.cc": ["common/text.h", "common/fail.h",
                               "platform/platform.h"],
            "common/fail.cc": ["common/fail.h", "platform/platform.h"],
            "common/text_test.cc": ["common/text.h",
                                    "tests/unit/fixture.h"],
        }))

    def test_an_include_up_or_sideways_is_named(self):
        faults = self.faults({
            "common/text.cc": ["common/text.h", "archive/unpack.h"],
            "archive/unpack.cc": ["paths/path_spec.h"],
            "platform/fake.cc": ["supervision/shared.h"],
            "paths/path_spec.cc": ["tests/unit/fixture.h"],
        })
        self.assertEqual(4, len(faults), faults)
        for wrong in ("common/text.cc includes archive/unpack.h",
                      "archive/unpack.cc includes paths/path_spec.h",
                      "platform/fake.cc includes supervision/shared.h",
                      "paths/path_spec.cc includes tests/unit/fixture.h"):
            self.assertTrue(any(f.startswith(wrong) for f in faults), wrong)

    def test_modules_that_include_each_other_are_named(self):
        faults = self.faults({
            "common/text.cc": ["common/text.h", "common/fail.h"],
            "common/fail.cc": ["common/fail.h", "common/text.h"],
        })
        self.assertEqual(
            ["modules include each other: common/fail -> common/text -> "
             "common/fail"], faults)

    def test_a_longer_loop_is_named(self):
        faults = self.faults({
            "archive/a.cc": ["archive/b.h"],
            "archive/b.h": ["archive/c.h"],
            "archive/c.cc": ["archive/a.h"],
        })
        self.assertEqual(
            ["modules include each other: archive/a -> archive/b -> "
             "archive/c -> archive/a"], faults)


if __name__ == "__main__":
    unittest.main()
