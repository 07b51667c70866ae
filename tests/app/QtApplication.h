#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// One application object for all tests of a test program; it ends before Qt's own globals do,
// and listing the tests needs none. Including this header registers it, once per program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "kordemon_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

[[maybe_unused]] inline const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
