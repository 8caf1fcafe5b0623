"""The processor's name as the system reports it, for the benchmarks' headers."""


def processor_name():
    """the first "model name" of /proc/cpuinfo, or "unknown processor" """
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"
