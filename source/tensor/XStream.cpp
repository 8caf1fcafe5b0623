/*
 * Records a priority, a device id and a job limit; the stream operations have empty bodies, since
 * no work is queued here.
 */
#include "XStream.h"

namespace vek {

XStream::XStream(int myPriority, int myDevID, int myMaxJobNum)
    : priority(myPriority), devID(myDevID), maxJobNum(myMaxJobNum)
{
}

XStream::~XStream()
{
    Destroy();
}

void XStream::Create(int myPriority, int myDevID)
{
    priority = myPriority;
    if (myDevID >= 0)
        devID = myDevID;
}

void XStream::Clear() {}

void XStream::Destroy() {}

void XStream::MakeDependency(XStream* precedingStream) {}

bool XStream::IsFinished()
{
    // Constant, so the checks in XQueue::WaitForEmptyJobQueue pass.
    return true;
}

void XStream::StreamSynchronize() {}

void XStream::DeviceSynchronize(int devID) {}

void XStream::ThreadSynchronize() {}

} // namespace vek
