/*
 * Keeps the timing and fault state that the bus master models share. A derived model reports
 * ready() in its ready field and calls start() on a request, carrying out the operation only if
 * that returns true.
 */
#include "bus_master_model.h"

#include <stdexcept>

namespace boardsim {

std::string BusMasterModel::control(const std::vector<std::string>& args, Memory&, double)
{
    const std::string& word = args.at(0);
    try {
        if (word == "normal" && args.size() == 1) {
            mode_ = Mode::Normal;
            busyMs_ = 0;
            busyUntil_ = 0;
            hung_ = false;
            clearFaults();
            return "ok";
        }
        if (word == "busy" && args.size() == 2) {
            busyMs_ = parseDecimal(args[1], "time");
            return "ok";
        }
        if ((word == "stuck" || word == "untaken" || word == "undone") && args.size() == 1) {
            mode_ = word == "stuck" ? Mode::Stuck : word == "untaken" ? Mode::Untaken : Mode::Undone;
            return "ok";
        }
        return command(args);
    } catch (const std::invalid_argument& e) {
        return std::string("error ") + e.what();
    }
}

bool BusMasterModel::ready(double nowMs) const
{
    return mode_ != Mode::Stuck && !hung_ && nowMs >= busyUntil_;
}

bool BusMasterModel::start(double nowMs)
{
    // The hang outlasts a change to another mode; "normal" ends it. Undone still returns true, so
    // the model performs its access although ready stays 0.
    if (mode_ == Mode::Untaken || mode_ == Mode::Undone) {
        hung_ = true;
        return mode_ == Mode::Undone;
    }
    busyUntil_ = nowMs + busyMs_;
    return true;
}

} // namespace boardsim
