#pragma once

#include <QString>

// printf formatting in the C locale, for every figure in a text: "%.1f" of 97.25 is "97.2"
// (an exact tie goes to the even digit, as printf rounds it), always with a point whatever the
// user's locale. It stays because nothing at hand keeps both: QString::asprintf and
// QString::number round such ties away from zero ("97.3"), the C library's printf follows the
// thread's locale (a decimal comma), g++ 12 has no <format>, and std::to_chars formats one
// number, not a sentence.
QString cformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
