
namespace corvada {

// Loaded by the DllHandle tests.
extern "C" __attribute__((visibility("default"))) int CorvadaTestModuleAnswer() { return 42; }

}  // namespace corvada
