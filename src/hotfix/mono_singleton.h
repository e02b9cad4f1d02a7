// The singleton bases live in util, where the services can reach them.
#pragma once

#include "util/mono_singleton.h"
