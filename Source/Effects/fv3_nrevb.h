#pragma once

#include "Effects/fv3_nrev.h"

namespace fv3
{

// Layer between the network and the processor-side drive; it changes nothing of the sound.
class nrevb_f : public nrev_f
{
public:
    nrevb_f();
    ~nrevb_f() override;
};

} // namespace fv3
