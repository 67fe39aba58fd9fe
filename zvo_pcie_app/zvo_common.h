// Options, usage, test pattern, dump and packet statistics of zvo_pcie_app.
#ifndef ZVO_COMMON_H
#define ZVO_COMMON_H

#include <cstdint>

#define ZVO_APP_MAX_CHANNELS 4 // buffer pairs of the tool

struct Zvo_Usr_BlkDMA {
	uint32_t iteration_count;
	uint32_t size;
	uint32_t channel_count;
	uint32_t packet_count;
	bool c2s_enable;
	bool s2c_enable;
	bool user_throughput;
	bool verbose;
	bool data_dump;
	bool pkt_summary;
};

void show_blkDMA_usage(const char *path);
int zvo_strtoul(char *str, uint32_t base, uint32_t *output, const char *var_name);
int zvo_parse_BlkDMA_args(int argc, char **argv, Zvo_Usr_BlkDMA *args);

void initialize_buffer(uint64_t user_addr, int size, int chnl, int intf_width);
void data_dump(uint64_t user_addr, int size, int intf_width);
void print_packet_stat(uint32_t chnl_count, bool c2s, bool s2c);

#endif
