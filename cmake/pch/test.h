// Test files: GoogleTest and the screen set. QtTest stays out: its headers
// depend on which Qt modules and build folder each test target has.
#include "ui.h"
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
