// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/ErrorReportingApplication.h"

#include <exception>

// An event handler wrapped for connect(): an error it raises ends that handler and is shown in
// the error box, and never unwinds through Qt's event dispatch, which is not written for it.
template <typename Object, typename... Args>
auto Guarded(Object* object, void (Object::*handler)(Args...))
{
    return [object, handler](Args... args) {
        try {
            (object->*handler)(args...);
        } catch (const std::exception& error) {
            ErrorReportingApplication::ReportError(error);
        }
    };
}
