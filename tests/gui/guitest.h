#pragma once
// Window tests: one application object for the whole test program, message boxes
// answered by the test handler.
#include <gtest/gtest.h>

#include "framework/msgloop.h"

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "gui_test";
        static char *argv[] = {name, nullptr};
        ASSERT_TRUE(InitWindowSystem(argc, argv));
    }
};

inline ::testing::Environment *const guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
