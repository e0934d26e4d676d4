#pragma once

namespace lumora {

// Base of the error types of our own components (each area of the application, the platform stand-ins, the
// engine), derived beside std::exception or std::runtime_error: their what() is the component's own description of
// the failure, which a caller may show, unlike the texts of libraries and of the language's own errors.
class ComponentError {
public:
    virtual ~ComponentError() = default;

protected:
    ComponentError() = default;
    ComponentError(ComponentError const&) = default;
    ComponentError& operator=(ComponentError const&) = default;
};

} // namespace lumora
