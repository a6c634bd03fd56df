// Stand-in for the MTS-ESP client library, loaded by the engine tests in its place. It exports
// the four entry points the synthesizer looks up, plus controls for the tests: whether a master
// is connected, whether the table is handed out, the table itself and the count of registered
// clients. Built twice more, without MTS_GetTuningTable and without MTS_RegisterClient, to stand
// for incomplete libraries.

#define STAND_IN_EXPORT __attribute__ ((visibility ("default")))

extern "C"
{
STAND_IN_EXPORT void MTS_RegisterClient();
STAND_IN_EXPORT void MTS_DeregisterClient();
STAND_IN_EXPORT bool MTS_HasMaster();
STAND_IN_EXPORT const double* MTS_GetTuningTable();
STAND_IN_EXPORT void mtsStandIn_setMaster (bool present);
STAND_IN_EXPORT void mtsStandIn_setTableAvailable (bool available);
STAND_IN_EXPORT double* mtsStandIn_table();
STAND_IN_EXPORT int mtsStandIn_clients();
STAND_IN_EXPORT int mtsStandIn_tableRequests();

namespace
{
bool masterPresent = false;
bool tableAvailable = true;
int registeredClients = 0;
int tableRequests = 0;
double table[128] {};
} // namespace

#ifndef MTS_STAND_IN_WITHOUT_REGISTER
void MTS_RegisterClient() { ++registeredClients; }
#endif
void MTS_DeregisterClient() { --registeredClients; }
bool MTS_HasMaster() { return masterPresent; }

#ifndef MTS_STAND_IN_WITHOUT_TABLE
const double* MTS_GetTuningTable()
{
    ++tableRequests;
    return tableAvailable ? table : nullptr;
}
#endif

void mtsStandIn_setMaster (bool present) { masterPresent = present; }
void mtsStandIn_setTableAvailable (bool available) { tableAvailable = available; }
double* mtsStandIn_table() { return table; }
int mtsStandIn_clients() { return registeredClients; }
int mtsStandIn_tableRequests() { return tableRequests; }
}
