
namespace corvada {

// The load-marker library in the shape of a plug-in file, so that discovery
// accepts it: loading it anywhere leaves the marker.
extern "C" __attribute__((visibility("default"))) int DravoCallFunctionEx(void*, void*) { return 0; }

}  // namespace corvada
