/*
 * Runs the statement in a try block and keeps in a flag whether anything was thrown, so a wrong
 * message, a wrong type and no exception each get their own report.
 */
#pragma once
// EXPECT_THROW_MSG(statement, ExceptionType, "exact message"): the statement
// throws that type, and its what() is exactly the given text.
#include <gtest/gtest.h>

#include <string>

// The do/while wrapper makes the macro a single statement that takes a semicolon, even under an
// unbraced if. Catching by const reference also accepts classes derived from the type. The
// catch-all sets the flag too, or a wrong type would be reported a second time as no throw.
// Failures here are nonfatal, so the test goes on.
#define EXPECT_THROW_MSG(statement, type, message)                                        \
    do {                                                                                  \
        bool caught_ = false;                                                             \
        try {                                                                             \
            statement;                                                                    \
        } catch (const type& e_) {                                                        \
            caught_ = true;                                                               \
            EXPECT_EQ(std::string(e_.what()), std::string(message)) << "from " #statement; \
        } catch (...) {                                                                   \
            ADD_FAILURE() << #statement " threw something other than " #type;             \
            caught_ = true;                                                               \
        }                                                                                 \
        if (!caught_) ADD_FAILURE() << #statement " did not throw " #type;                \
    } while (false)
