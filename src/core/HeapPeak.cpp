#include "core/HeapPeak.h"

#include <malloc.h>

void HeapPeak::giveBack()
{
    ::malloc_trim(0);
}
