/* A device stream. The library runs on the CPU only, so a stream records its
 * device and every stream operation does nothing. Copy and product signatures
 * take one so that callers can pass a stream where an accelerator would use it. */
#ifndef PLOVIK_XSTREAM_H
#define PLOVIK_XSTREAM_H

namespace vek {

class XStream {
  public:
    /* scheduling priority of the stream (unused on the CPU) */
    int priority;
    /* the device the stream belongs to (-1: the CPU) */
    int devID;
    /* the most jobs the stream may hold at once (unused on the CPU) */
    int maxJobNum;

    XStream(int myPriority = 0, int myDevID = -1, int myMaxJobNum = 0);
    ~XStream();

    /* (re)creates the stream; a negative device id keeps the recorded one */
    void Create(int myPriority = 0, int myDevID = -1);
    void Clear();
    void Destroy();
    /* makes this stream wait for the jobs of another */
    void MakeDependency(XStream* precedingStream);
    /* true when every job of the stream is done */
    bool IsFinished();
    void StreamSynchronize();

    static void DeviceSynchronize(int devID);
    static void ThreadSynchronize();
};

} // namespace vek

#endif
