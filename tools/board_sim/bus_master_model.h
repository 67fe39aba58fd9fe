#ifndef BOARD_SIM_BUS_MASTER_MODEL_H
#define BOARD_SIM_BUS_MASTER_MODEL_H

#include "block_model.h"

#include <string>
#include <vector>

namespace boardsim {

// What the I2C, MDIO and DRP master models share: the ready field and the
// fault modes of a bus operation, set with "model ADDR WORD [ARG]":
//   normal     no fault (the model's own ones neither), operations take no time
//   busy MS    ready reads 0 for MS ms after each start
//   stuck      ready never reads 1
//   untaken    a start request is never taken (ready stays 0 after it)
//   undone     a start request is taken but never done (ready stays 0)
// Other words go to the model's own commands.
class BusMasterModel : public BlockModel
{
public:
    using BlockModel::BlockModel;

    std::string control(const std::vector<std::string>& args, Memory& mem, double nowMs) override;

protected:
    bool ready(double nowMs) const;
    // A start of a bus operation; false when the request is not taken.
    bool start(double nowMs);
    // The model's own control words (contents, last access, own faults).
    virtual std::string command(const std::vector<std::string>& args) = 0;
    // "normal": the model's own fault modes off.
    virtual void clearFaults() {}

private:
    enum class Mode { Normal, Stuck, Untaken, Undone };
    Mode mode_ = Mode::Normal;
    double busyMs_ = 0;
    double busyUntil_ = 0;
    bool hung_ = false;  // a start that never completes
};

// The models of the three kinds, at base (see README.md for the layout).
std::unique_ptr<BlockModel> makeI2CModel(uint64_t base);
std::unique_ptr<BlockModel> makeMdioModel(uint64_t base);
std::unique_ptr<BlockModel> makeDrpModel(uint64_t base);

} // namespace boardsim

#endif
