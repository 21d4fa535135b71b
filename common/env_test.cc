/*
 * Tests get_env, set_env and unset_env against the fixture's fake environment. They cover the
 * bound on value length, the caller-owned copy, a failed allocation and the bound on name length.
 */
#include "common/env.h"

#include "tests/unit/launcher_fixture.h"

using EnvTest = LauncherTest;

TEST_F(EnvTest, GetGivesACopyOrNoneForAbsentEmptyAndOverlongValues) {
  fake_set_env(u"FOO", u"bar");
  fake_set_env(u"EMPTY", u"");
  // A value of ENV_VALUE_CAPACITY - 1 units still fits beside its terminator, while TOO_LONG's one
  // extra unit does not, so only LONGEST is returned.
  fake_set_env(u"LONGEST", std::u16string(ENV_VALUE_CAPACITY - 1, u'x'));
  fake_set_env(u"TOO_LONG", std::u16string(ENV_VALUE_CAPACITY, u'x'));

  char16_t* value = get_env("FOO");
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(std::u16string(u"bar"), value);
  value[0] = u'X';  // the caller's own copy
  EXPECT_EQ(u"bar", fake_env(u"FOO"));

  EXPECT_EQ(nullptr, get_env("ABSENT"));
  EXPECT_EQ(nullptr, get_env("EMPTY"));
  ASSERT_NE(nullptr, get_env("LONGEST"));
  EXPECT_EQ(ENV_VALUE_CAPACITY - 1,
            (int)std::u16string(get_env("LONGEST")).size());
  EXPECT_EQ(nullptr, get_env("TOO_LONG"));
}

TEST_F(EnvTest, FailedCopyGivesNone) {
  fake_set_env(u"FOO", u"bar");
  // The fixture is told to fail an allocation, so get_env must give null even though FOO is set.
  fake_fail_call(FakeCall::allocate, 1, 8);
  EXPECT_EQ(nullptr, get_env("FOO"));
}

TEST_F(EnvTest, SetAndUnsetChangeTheOwnEnvironment) {
  set_env("VESPIR_X", u"1");
  EXPECT_EQ(u"1", fake_env(u"VESPIR_X"));
  unset_env("VESPIR_X");
  EXPECT_FALSE(fake_has_env(u"VESPIR_X"));
}

TEST_F(EnvTest, NamesAreBoundedTo39Characters) {
  const std::string longest(39, 'N');
  set_env(longest.c_str(), u"v");
  EXPECT_EQ(u"v", fake_env(std::u16string(39, u'N')));
  const std::string too_long(40, 'N');
  // Forty characters and a terminator exceed ENV_NAME_CAPACITY of 40, so the call ends in the
  // abort instead of returning.
  EXPECT_EQ(aborted(), run_void_to_end([&] { get_env(too_long.c_str()); }));
}
