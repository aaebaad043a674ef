"""The DOSBox configuration of the DOSBox tests: a CPU at a fixed speed,
the PC speaker and no other sound card, and a batch of commands run on
drive C, which is `folder`; `mixer` is the [mixer] section's lines."""


def write_conf(path, folder, cycles, commands, mixer, pcrate=None):
    speaker = "pcspeaker=true\n" + (f"pcrate={pcrate}\n" if pcrate else "")
    with open(path, "w") as f:
        f.write(f"""[cpu]
core=normal
cycles=fixed {cycles}
[mixer]
{mixer}
[speaker]
{speaker}[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c "{folder}"
c:
""" + "\n".join(commands) + "\nexit\n")
