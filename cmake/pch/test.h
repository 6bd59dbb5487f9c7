// Test files: GoogleTest, QtTest and the screen set.
#include "ui.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
