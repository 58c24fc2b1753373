// The tests' precompiled header (cmake/QivTestBuild.cmake): the standard, JSON and
// GoogleTest headers nearly every test file parses, compiled once and reused by every test
// program. Only headers that do not change the meaning of code that includes them belong
// here.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
