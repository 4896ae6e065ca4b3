#include "target.h"

PELNAR_FUZZ_TARGET(pelnar::fuzz::serverReplies)
