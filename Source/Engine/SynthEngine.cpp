#include "Engine/SynthEngine.h"
