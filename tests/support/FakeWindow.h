#pragma once
// The program's window with its scans on a fake LAN: each scan's endpoint gets
// a fake port on Lan and the host facts of Facts, so a scan opens no socket.

#include "AlohaUDP.h"
#include "FakeNetwork.h"
#include "Main.h"

#include <memory>

class TFakeNetworkMain : public TfrmMain {
public:
    TFakeNetworkMain(TFakeLan& Lan, std::shared_ptr<THostFacts> Facts = std::make_shared<THostFacts>())
        : FLan(Lan), FFacts(std::move(Facts)) {}

    // Called for every new endpoint, before the scan starts it.
    std::function<void(TAlohaUDP&)> OnCreateAloha;

protected:
    std::unique_ptr<TAlohaUDP> CreateAloha() override {
        auto Aloha = std::make_unique<TAlohaUDP>(false, FLan.CreatePort(),
                                                 std::make_unique<TFakeAlohaHost>(FFacts));
        if (OnCreateAloha)
            OnCreateAloha(*Aloha);
        return Aloha;
    }

private:
    TFakeLan& FLan;
    std::shared_ptr<THostFacts> FFacts;
};
