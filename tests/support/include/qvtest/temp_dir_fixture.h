// qvtest/temp_dir_fixture.h: a test fixture that owns one temporary folder.
#pragma once

#include <gtest/gtest.h>

#include "qvtest/temp_dir.h"

namespace qvtest {

class TempDirTest : public ::testing::Test {
  protected:
    TempDir tmp_;
};

}  // namespace qvtest
