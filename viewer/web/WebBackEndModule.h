#pragma once

#include "viewer/WebBackEnd.h"

// The web view's back-end, for programs that link the web view's code
// (tests, benchmarks); the program itself reaches the same object through
// the module's entry point (loadWebBackEnd).  One per process, never freed.
WebBackEnd &webBackEnd();
