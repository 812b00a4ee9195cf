#pragma once
// The Japanese reason for a system error number, for the errors whose meaning does not depend on
// what was being done; a caller says "not allowed" and "not there" in its own words first.
#include <string>

std::string SystemReason(int err);
