// SPDX-License-Identifier: Apache-2.0
// The two-line document header in style 4, written before the first record of a section.
#pragma once

#include "imfilter/filter.h"

namespace imfilter {

// Writes the header and marks it written in the SaveBlock. The header always runs to its
// end, whatever the host answers to its breaks.
void WriteDocumentHeader(FilterProc& proc);

}  // namespace imfilter
