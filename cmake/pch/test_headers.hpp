// The tests' precompiled header: the standard, JSON and GoogleTest headers nearly every
// test file parses, compiled once and reused by every test program.
#pragma once
#include "std_headers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
