// printf's formatting into a string as long as the text needs: a fixed buffer would cut a text
// whose fields (a folder, a program, a field of a reply) have no bound.
#pragma once

#include <cstdarg>
#include <string>

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// args is used up, as by vsnprintf.
std::string FormattedList(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
