#pragma once
// Shared helpers of the isa tests: skip vector comparisons on processors
// without the instruction set.
#include <gtest/gtest.h>

#include "platform/cpu_features.h"

#define KX_SKIP_WITHOUT_SSE41()                                              \
  do {                                                                       \
    if (!kestrix::platform::DetectCpuFeatures().sse41)                       \
      GTEST_SKIP() << "processor without SSE 4.1: vector build not checked"; \
  } while (0)
