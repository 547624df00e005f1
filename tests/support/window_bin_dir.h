#pragma once
// For window tests whose commands may write the machine-learning exchange
// files: a fake interaction layer and a temporary folder taken as the ML bin
// folder, made afresh for every test function.
#include "fake_interaction.h"
#include "ml/ml_exchange.h"

#include <QTemporaryDir>

#include <memory>

namespace windowtest {

struct FakeAndBinDir
{
    std::unique_ptr<FakeInteraction> fake;
    std::unique_ptr<QTemporaryDir> dir;

    // False when the temporary folder could not be made.
    bool set_up()
    {
        fake.reset(new FakeInteraction);
        dir.reset(new QTemporaryDir);
        if (!dir->isValid())
            return false;
        setMlBinDir(dir->path());
        return true;
    }
    void tear_down()
    {
        setMlBinDir(QString());
        dir.reset();
        fake.reset();
    }
};

}  // namespace windowtest
