// Option parsing, usage, test pattern, buffer dump and packet statistics.
#include "zvo_common.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libgen.h>

#include "zvo_pcie_api.h"

// POSIX basename may modify the string it is given, so it works on a private copy and argv[0]
// stays intact. A null path becomes an empty string, for which basename returns ".".
void show_blkDMA_usage(const char *path)
{
	std::string copy = path ? path : "";
	printf("\nUsage:\n");
	printf("\t %s [Command] [Options]\n", basename(&copy[0]));
	printf("\nCommands:\n");
	printf("\t-r,--c2s                  Card-to-System Transfer \n");
	printf("\t-t,--s2c                  System-to-Card Transfer \n");
	printf("\nOptions:\n");
	printf("\t-h,--help                 Shows help \n");
	printf("\t-p,--packet-count<val>    Packets Count to Transfer every iteration [default=1] [min=1, max=1000]\n");
	printf("\t-i,--iteration-count<val> Test iterations Count [default=1] \n");
	printf("\t-c,--channel-count<val>   Channels Count to test [default=1] \n");
	printf("\t-s,--size<val>            Payload Size [default=4096] \n");
	printf("\t-u,--user_throughput      Enable User Logic Throughput reporting \n");
	printf("\t-v,--verbose              Enable Verbosity \n");
	printf("\t-d,--data_dump            Enable data buffers dump\n");
	printf("\t-m,--packet_summary       Enable packet summary dump\n");
}

// Returns 0 and stores the number only when the whole string converts; on failure it prints a
// message, returns -1 and leaves *output as it was. In base 10, "12x" fails because parsing stops
// at the x, and 4294967296 fails the 32-bit limit.
int zvo_strtoul(char *str, uint32_t base, uint32_t *output, const char *var_name)
{
	// strtoul sets errno only on failure, so a stale ERANGE from an earlier call would otherwise
	// reject a good number.
	errno = 0;
	// Requiring a letter or digit first refuses empty strings, leading blanks and signs. Without
	// it strtoul would accept "-1" and wrap it to a huge unsigned value. The cast keeps bytes
	// above 127 from reaching isalnum as negative numbers.
	if (isalnum(static_cast<unsigned char>(str[0]))) {
		char *end = nullptr;
		unsigned long value = strtoul(str, &end, (int)base);
		// A value beyond 32 bits is refused, not truncated.
		if (*end == '\0' && errno != EINVAL && errno != ERANGE && value <= UINT32_MAX) {
			*output = (uint32_t)value;
			return 0;
		}
	}
	fprintf(stderr, "Invalid value for %s = %s\n", var_name, str);
	return -1;
}

// Returns 0 only when the options parse and at least one direction is chosen; help also returns
// -1, so callers stop there too. The flags are cleared here, but the counts and size are not: the
// caller must fill in their defaults first, as an omitted option keeps what is there.
int zvo_parse_BlkDMA_args(int argc, char **argv, Zvo_Usr_BlkDMA *args)
{
	static const struct option longopts[] = {
	    {"c2s", no_argument, nullptr, 'r'},
	    {"s2c", no_argument, nullptr, 't'},
	    {"packet-count", required_argument, nullptr, 'p'},
	    {"iteration-count", required_argument, nullptr, 'i'},
	    {"channel-count", required_argument, nullptr, 'c'},
	    {"size", required_argument, nullptr, 's'},
	    {"user_throughput", no_argument, nullptr, 'u'},
	    {"data_dump", no_argument, nullptr, 'd'},
	    {"packet_summary", no_argument, nullptr, 'm'},
	    {"verbose", no_argument, nullptr, 'v'},
	    {"help", no_argument, nullptr, 'h'},
	    {nullptr, 0, nullptr, 0},
	};
	args->c2s_enable = args->s2c_enable = false;
	args->user_throughput = args->verbose = false;
	args->data_dump = args->pkt_summary = false;

	int opt;
	while ((opt = getopt_long(argc, argv, "rtp:i:c:s:uhvdm", longopts, nullptr)) != -1) {
		switch (opt) {
		case 'r': args->c2s_enable = true; break;
		case 't': args->s2c_enable = true; break;
		case 'u': args->user_throughput = true; break;
		case 'v': args->verbose = true; break;
		case 'd': args->data_dump = true; break;
		case 'm': args->pkt_summary = true; break;
		case 'p':
			if (zvo_strtoul(optarg, 10, &args->packet_count, "packet-count"))
				return -1;
			// The value is already stored when the range is checked, so after a -1 return args may
			// hold an out-of-range count. The channel count and size cases work the same way.
			if (args->packet_count == 0 || args->packet_count > 1000) {
				fprintf(stderr, "Packet Count valid range is 1~1000\n");
				return -1;
			}
			break;
		case 'i':
			if (zvo_strtoul(optarg, 10, &args->iteration_count, "iteration-count"))
				return -1;
			break;
		case 'c':
			if (zvo_strtoul(optarg, 10, &args->channel_count, "channel-count"))
				return -1;
			if (args->channel_count > ZVO_APP_MAX_CHANNELS) {
				fprintf(stderr, "Channel Count valid range is 0~%d\n", ZVO_APP_MAX_CHANNELS);
				return -1;
			}
			break;
		case 's':
			if (zvo_strtoul(optarg, 10, &args->size, "size"))
				return -1;
			// The buffer pattern is built from 4-byte words. A size of 4098 leaves 2 and is
			// refused, while 0 passes.
			if (args->size % 4) {
				fprintf(stderr, "Size must be in multiple of 4\n");
				return -1;
			}
			break;
		case 'h':
			show_blkDMA_usage(argv[0]);
			return -1;
		// getopt_long has already printed its own message for an unknown option or a missing
		// argument.
		case '?':
			return -1;
		default:
			printf("Un-supported arguments\n");
			break;
		}
	}
	// Anything left after the options is an error: no positional arguments are accepted.
	if (optind < argc) {
		fprintf(stderr, "Invalid Arguments: ");
		while (optind < argc)
			fprintf(stderr, "%s ", argv[optind++]);
		fprintf(stderr, "\n");
		return -1;
	}
	if (args->verbose) {
		printf("%-15s = %s\n", "c2s", args->c2s_enable ? "Enabled" : "Disabled");
		printf("%-15s = %s\n", "s2c", args->s2c_enable ? "Enabled" : "Disabled");
		printf("%-15s = %d\n", "packet-count", (int)args->packet_count);
		printf("%-15s = %d\n", "iteration-count", (int)args->iteration_count);
		printf("%-15s = %d\n", "channel-count", (int)args->channel_count);
		printf("%-15s = %d\n", "size", (int)args->size);
		printf("%-15s = %s\n", "user_throughput", args->user_throughput ? "Enabled" : "Disabled");
	}
	if (!args->c2s_enable && !args->s2c_enable) {
		fprintf(stderr, "No command given\n");
		show_blkDMA_usage(argv[0]);
		return -1;
	}
	return 0;
}

namespace {

// memcpy lets words be stored at unaligned offsets without breaking aliasing rules; bytes land in
// host order.
void putWord(uint8_t *p, uint64_t off, uint32_t v) { memcpy(p + off, &v, 4); }

uint32_t getWord(const uint8_t *p, uint64_t off)
{
	uint32_t v;
	memcpy(&v, p + off, 4);
	return v;
}

} // namespace

// Fills size bytes at user_addr, which must be writable in this process, with a pattern numbered
// by beat of intf_width bytes. With chnl 1, width 16 and size 40, beat 1 holds words 0 to 3 as
// 01010001, 01010101, 01010101, 02010101; beat 2 holds three times 02020202, then 02020202 with
// the channel tag on top; the last 8 bytes are 03030303 twice.
void initialize_buffer(uint64_t user_addr, int size, int chnl, int intf_width)
{
	auto *p = reinterpret_cast<uint8_t *>(user_addr);
	if (size <= 0)
		return;
	// Bytes that no whole word covers, at the end of a beat or of the buffer, keep this zero.
	memset(p, 0, (size_t)size);
	if (intf_width < 4) // a beat must hold a word
		return;
	const int words = intf_width / 4;
	const int full = size / intf_width;
	for (int i = 1; i <= full; ++i) {
		// The beat number wraps at a byte, so beat 256 carries 0 and beat 257 carries 1 again.
		const uint32_t d = (uint32_t)i % 256;
		const uint64_t beat = (uint64_t)(i - 1) * intf_width;
		for (int w = words - 1; w >= 0; --w) {
			uint32_t v;
			// This test must come first: at width 4 the only word is both first and last, so beat
			// 1 gets the start marker rather than the channel tag.
			if (i == 1 && w == 0)
				v = (d << 24) | (d << 16) | d;
			else if (w == words - 1)
				v = ((uint32_t)(chnl + 1) << 24) | (d << 16) | (d << 8) | d;
			else
				v = d * 0x01010101u;
			putWord(p, beat + 4 * w, v);
		}
	}
	// A partial last beat gets no channel tag, since its top word is absent. If the buffer is
	// shorter than one beat, this is beat 1 and its first word still takes the start marker.
	const int rest = (size % intf_width) / 4;
	const uint32_t i = (uint32_t)full + 1, d = i % 256;
	for (int w = 0; w < rest; ++w)
		putWord(p, (uint64_t)full * intf_width + 4 * w, (i == 1 && w == 0) ? (d << 24) | (d << 16) | d : d * 0x01010101u);
}

// Prints one beat per line, highest word first, so the lowest address is at the right and the beat
// reads as a single wide number.
void data_dump(uint64_t user_addr, int size, int intf_width)
{
	static const char dashes[] = "----------------------------------------------------------------";
	const auto *p = reinterpret_cast<const uint8_t *>(user_addr);
	// Two hex digits per byte give the rule's width, capped at the 64 dashes available.
	int n = intf_width * 2;
	if (n > 64)
		n = 64;
	// printf treats a negative precision as if it were omitted, which would print the whole
	// string.
	if (n < 0)
		n = 0;
	printf("%.*s\n", n, dashes);
	if (intf_width >= 4 && size > 0) {
		const int words = intf_width / 4;
		const int full = size / intf_width;
		for (int i = 0; i < full; ++i) {
			for (int w = words - 1; w >= 0; --w)
				printf("%08x", getWord(p, (uint64_t)i * intf_width + 4 * w));
			printf("\n");
		}
		// Absent upper words show as x to keep columns aligned: width 16 with 8 bytes left prints
		// two x groups, then words 1 and 0.
		if (size % intf_width) {
			const int rest = (size % intf_width) / 4;
			for (int k = 0; k < words - rest; ++k)
				printf("xxxxxxxx");
			for (int w = rest - 1; w >= 0; --w)
				printf("%08x", getWord(p, (uint64_t)full * intf_width + 4 * w));
			printf("\n");
		}
	}
	printf("%.*s\n", n, dashes);
}

// Reads the counters of channels 0 to chnl_count - 1 and leaves blank the columns that the chosen
// direction does not use. If neither flag is set, the check and error columns are shown.
void print_packet_stat(uint32_t chnl_count, bool c2s, bool s2c)
{
	static const char border[] = "|-----------------------------------------------------------------|";
	printf("%s\n", border);
	printf("|----------------------- Packet Statistics -----------------------|\n");
	printf("%s\n", border);
	printf("|-- Chnl# --|-- GEN PKT CNT --|-- CHK PKT CNT --|-- ERR PKT CNT --|\n");
	for (uint32_t ch = 0; ch < chnl_count; ++ch) {
		// Declared inside the loop so that a failed read cannot repeat the previous channel's
		// count.
		uint32_t gen = 0, chk = 0, err = 0; // a failed read shows 0
		if (c2s && s2c) {
			Zvo_MemRead32(1, &gen, UL_GEN_PKT_CNT(ch), 1);
			Zvo_MemRead32(1, &chk, UL_CHK_PKT_CNT(ch), 1);
			Zvo_MemRead32(1, &err, UL_ERR_PKT_CNT(ch), 1);
			printf("|---- %d ----|-- %-10d  --|-- %-10d  --|-- %-10d  --|\n", (int)ch, (int)gen, (int)chk, (int)err);
		} else if (c2s) {
			Zvo_MemRead32(1, &gen, UL_GEN_PKT_CNT(ch), 1);
			printf("|---- %d ----|-- %-10d  --|-----------------|-----------------|\n", (int)ch, (int)gen);
		} else {
			Zvo_MemRead32(1, &chk, UL_CHK_PKT_CNT(ch), 1);
			Zvo_MemRead32(1, &err, UL_ERR_PKT_CNT(ch), 1);
			printf("|---- %d ----|-----------------|-- %-10d  --|-- %-10d  --|\n", (int)ch, (int)chk, (int)err);
		}
	}
	printf("%s\n", border);
}
