/*
 * Checks only that the device header compiles and the test links.
 */
#include <gtest/gtest.h>
#include "vorelk/device.hpp"
TEST(Smoke, Builds) {}
