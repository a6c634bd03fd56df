#pragma once

class MTSClient;

// The engine's link to its MTS-ESP client; every voice reads it through its mtsLinkPtr.
struct MtsLink
{
    MTSClient* client = nullptr; // owned by the engine, created on the first rendered sample
    int noMaster = 1;            // non-zero while no tuning master is connected
};
