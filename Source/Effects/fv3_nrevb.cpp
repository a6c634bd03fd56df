/*
 * Replaces nrev_f's defaults with comb damping 0.1 and all-pass coefficient 0.5.
 */
#include "Effects/fv3_nrevb.h"

namespace fv3
{

nrevb_f::nrevb_f()
{
    setdamp (0.1f);
    setfeedback (0.5f);
}

nrevb_f::~nrevb_f() = default;

} // namespace fv3
