"""Programs and words: assembled programs against the verifier, the size measure and the decoders;
both forms of the tile addresses; the encoders of records against the decoders; the README's
words; errors raised with their messages and kinds."""

import builtins
import random
import unittest

import vorelk
from vorelk import exchange, package, runtime

Role = runtime.HostProgramRole
Direction = runtime.HostDirection


def random_transfer(rng):
    direction = rng.choice(list(Direction))
    return runtime.HostTransfer(
        direction=direction,
        physical_tile=rng.choice([0, 5, 2047, 2048, 4095, rng.randrange(2**16)]),
        tile_address=rng.choice([0x50000, 0x53000, 0x53f00, 0x100000 - 64, 0x100000,
                                 rng.randrange(0x50000, 0x54000) & ~rng.choice([0, 3, 31])]),
        host_offset=rng.randrange(0, 1 << 16) & ~rng.choice([0, 3, 31, 63]),
        bytes=4 if direction == Direction.CommandRead else rng.choice(
            [rng.randrange(1, 5000), rng.randrange(1, 80) * 64, rng.randrange(1, 16) * 4]))


class ProgramRoundTripTest(unittest.TestCase):
    def test_assembled_programs_verify_decode_and_measure_alike(self):
        rng = random.Random(18)
        assembled = refused = 0
        for _ in range(1500):
            transfer = random_transfer(rng)
            roles = [Role.Complete] if transfer.direction == Direction.CommandRead else list(Role)
            for role in roles:
                with self.subTest(transfer=transfer, role=role):
                    try:
                        program = runtime.assemble_host_program(transfer, role)
                    except vorelk.Error as error:
                        refused += 1
                        if role == Role.Complete:
                            # The size measure refuses what the assembler refuses, alike.
                            with self.assertRaises(type(error)) as measured:
                                runtime.host_packet_size(transfer)
                            self.assertEqual(measured.exception.message, error.message)
                        continue
                    assembled += 1
                    if self.data_past_send_reach(transfer, role):
                        # Each send starts within reach, so the program assembles, but its data
                        # runs past the tile memory a send reaches: the verifier refuses it.
                        with self.assertRaises(vorelk.RuntimeError):
                            runtime.verify_host_program(program, transfer, role)
                    else:
                        self.assertIsNone(runtime.verify_host_program(program, transfer, role))
                    if role == Role.Complete:
                        self.assertEqual(runtime.host_packet_size(transfer),
                                         4 * len(program.packet_words))
                    for word in program.instructions:
                        self.assert_decodes_back(word)
        self.assertGreater(min(assembled, refused), 300)

    @staticmethod
    def data_past_send_reach(transfer, role):
        return (transfer.direction == Direction.ToHost and role != Role.Coordinator and
                transfer.tile_address + transfer.bytes > exchange.SEND_ADDRESS_END)

    def assert_decodes_back(self, word):
        instruction = exchange.decode_instruction(word)
        self.assertIsInstance(instruction, exchange.Instruction)
        self.assertNotIsInstance(instruction, exchange.UnknownInstruction)
        self.assertNotIn("unknown", exchange.format_instruction(instruction))
        if isinstance(instruction, exchange.SendInstruction):
            self.assertEqual(exchange.encode_send(instruction.count_minus_one,
                                                  instruction.direction, instruction.base_word),
                             word)
        elif isinstance(instruction, exchange.SansInstruction):
            self.assertEqual(exchange.sans(instruction.selector), word)

    def test_planned_headers_decode_to_their_chunks(self):
        rng = random.Random(18)
        for _ in range(300):
            tile = rng.randrange(2048)
            address = rng.randrange(0x50000, 0x53000) & ~31
            host = rng.randrange(1 << 20) & ~rng.choice([3, 31, 63])
            size = rng.randrange(4, 4096) & ~3
            for plan, kind in ((exchange.plan_host_to_tile, exchange.HostPacketKind.HostToTile),
                               (exchange.plan_tile_to_host, exchange.HostPacketKind.TileToHost)):
                try:
                    chunks = plan(tile, address, host, size)
                except vorelk.ExchangeError:
                    continue
                for chunk in chunks:
                    header = exchange.decode_host_packet_header(chunk.header)
                    self.assertEqual(
                        (header.kind, header.physical_tile, header.host_offset, header.bytes),
                        (kind, tile, chunk.host_offset, chunk.bytes))
                    if kind == exchange.HostPacketKind.HostToTile:
                        self.assertEqual(header.tile_address, chunk.tile_address)

    def test_the_readmes_words(self):
        send = exchange.decode_instruction(0x782A02C3)
        self.assertEqual(send, exchange.SendInstruction(count_minus_one=1, base_word=0x14058,
                                                        direction=3))
        self.assertEqual(exchange.format_instruction(send),
                         "send 2 words from word 0x14058 towards 3")
        header = exchange.decode_host_packet_header({"word0": 0xA0018000, "word1": 0x80000014})
        self.assertEqual(exchange.format_header(header),
                         "tile-to-host long tile 3 host 0x40 256 bytes")


def outcome(call):
    """What a call gives, comparable across calls: its result's dict form, or its error."""
    try:
        return call().to_dict()
    except vorelk.Error as error:
        return type(error), error.message


class AddressFormsTest(unittest.TestCase):
    def test_every_form_of_the_addresses_gives_the_same_program_and_verdict(self):
        rng = random.Random(18)
        for _ in range(400):
            transfer = random_transfer(rng)
            role = (Role.Complete if transfer.direction == Direction.CommandRead
                    else rng.choice(list(Role)))
            window = [rng.randrange(0x50000, 0x54000) & ~31 for _ in range(3)]
            at = runtime.HostTileAddresses(
                packet_address=rng.choice([window[0], window[0] + 8, 0x100000]),
                command_address=window[1], zero_read_address=window[2])
            three = (at.packet_address, at.command_address, at.zero_read_address)
            with self.subTest(transfer=transfer, role=role, at=at):
                forms = [
                    lambda: runtime.assemble_host_program(transfer, role, at),
                    lambda: runtime.assemble_host_program(transfer, role, addresses=at.to_dict()),
                    lambda: runtime.assemble_host_program(transfer, role, *three),
                    lambda: runtime.assemble_host_program(
                        transfer, role, zero_read_address=three[2], packet_address=three[0],
                        command_address=three[1]),
                ]
                results = [outcome(form) for form in forms]
                self.assertEqual(results, results[:1] * len(forms))
                if isinstance(results[0], dict):
                    program = forms[0]()
                    self.assertIsNone(runtime.verify_host_program(program, transfer, role,
                                                                  addresses=at))
                    self.assertIsNone(runtime.verify_host_program(program, transfer, role, *three))
        transfer = runtime.HostTransfer(direction="ToHost", physical_tile=5, tile_address=0x53000,
                                        host_offset=64, bytes=4096)
        fixed = [runtime.HOST_PACKET_ADDRESS, runtime.HOST_COMMAND_ADDRESS,
                 runtime.HOST_ZERO_READ_ADDRESS]
        self.assertEqual(runtime.HostTileAddresses().to_dict(),
                         dict(zip(["packet_address", "command_address", "zero_read_address"],
                                  fixed)))
        self.assertEqual(runtime.assemble_host_program(transfer, Role.Complete),
                         runtime.assemble_host_program(transfer, Role.Complete, *fixed))
        with self.assertRaises(TypeError):
            runtime.assemble_host_program(transfer, Role.Complete,
                                          addresses=runtime.HostTileAddresses(), packet_address=0)


# Operand fields of the instruction records, as wide as the words' fields: a record whose operand
# is wider is refused with the Schedule text of its kind.
OPERAND_BITS = {
    exchange.SendInstruction: ({"count_minus_one": 6, "base_word": 18, "direction": 3},
                               exchange.SEND_OPERAND_TEXT),
    exchange.SetImmediateInstruction: ({"general_register": 4, "immediate": 20},
                                       exchange.SET_IMMEDIATE_OPERAND_TEXT),
    exchange.DelayInstruction: ({"cycles": 19}, exchange.DELAY_OPERAND_TEXT),
    exchange.PutSpecialFromM8Instruction: ({"special_register": 8}, None),
    exchange.SansInstruction: ({"selector": 8}, None),
}


def random_operand(rng, bits, limit):
    """Mostly within the field; else, where the record's own type allows, wider."""
    if rng.random() < 0.8 or limit <= 1 << bits:
        return rng.randrange(1 << bits)
    return rng.randrange(1 << bits, limit)


class EncodeTest(unittest.TestCase):
    def test_instruction_records_encode_to_words_that_decode_back_or_are_refused(self):
        rng = random.Random(18)
        record_limit = {"general_register": 256, "special_register": 256, "selector": 256}
        for _ in range(3000):
            kind = rng.choice([*OPERAND_BITS, exchange.FixedInstruction,
                               exchange.UnknownInstruction])
            if kind is exchange.FixedInstruction:
                record, refusal = kind(word=rng.choice(list(exchange.FixedWord))), None
            elif kind is exchange.UnknownInstruction:
                record = kind(word=rng.randrange(1 << 32))
                known = not isinstance(exchange.decode_instruction(record.word),
                                       exchange.UnknownInstruction)
                refusal = exchange.UNKNOWN_WORD_TEXT if known else None
            else:
                fields, text = OPERAND_BITS[kind]
                operands = {name: random_operand(rng, bits, record_limit.get(name, 1 << 32))
                            for name, bits in fields.items()}
                record = kind(**operands)
                wide = any(operands[name] >> bits for name, bits in fields.items())
                refusal = text if wide else None
            with self.subTest(record=record):
                if refusal is None:
                    self.assertEqual(exchange.decode_instruction(
                        exchange.encode_instruction(record)), record)
                    continue
                with self.assertRaises(vorelk.ExchangeError) as raised:
                    exchange.encode_instruction(record)
                self.assertEqual((raised.exception.kind, raised.exception.message),
                                 (vorelk.ExchangeError.Kind.Schedule,
                                  "exchange schedule is not encodable: " + refusal))

    def test_every_word_decodes_to_a_record_that_encodes_back(self):
        rng = random.Random(18)
        known = [exchange.encode_send(5, 3, 0x14058), exchange.sans(1),
                 *(int(word) for word in exchange.FixedWord),
                 *runtime.assemble_host_program(runtime.HostTransfer(
                     direction="ToHost", physical_tile=5, tile_address=0x53000, host_offset=64,
                     bytes=4096), Role.Complete).instructions]
        for _ in range(5000):
            word = (rng.randrange(1 << 32) if rng.random() < 0.5
                    else rng.choice(known) ^ (1 << rng.randrange(32)) * (rng.random() < 0.7))
            with self.subTest(word=hex(word)):
                self.assertEqual(exchange.encode_instruction(exchange.decode_instruction(word)),
                                 word)

    def test_headers_and_their_records_round_trip_or_are_refused(self):
        rng = random.Random(18)
        planned = [chunk.header for chunk in exchange.plan_host_to_tile(9, 0x50000, 0x1FC0, 4096)]
        planned += [chunk.header for chunk in exchange.plan_tile_to_host(3000, 0x60000, 4, 1000)]
        planned.append(exchange.zero_byte_read_packet(7, 0x50020))
        decoded = 0
        for _ in range(3000):
            header = rng.choice(planned)
            flip = rng.randrange(64) if rng.random() < 0.6 else None
            words = [header.word0, header.word1]
            if flip is not None:
                words[flip // 32] ^= 1 << (flip % 32)
            header = exchange.HostPacketHeader(word0=words[0], word1=words[1])
            with self.subTest(header=header):
                try:
                    record = exchange.decode_host_packet_header(header)
                except vorelk.ExchangeError as error:
                    self.assertEqual(error.kind, vorelk.ExchangeError.Kind.HostPacket)
                    continue
                decoded += 1
                self.assertEqual(exchange.encode_host_packet_header(record), header)
        self.assertGreater(decoded, 1000)
        for _ in range(3000):
            record = exchange.DecodedHostPacketHeader(
                kind=rng.choice(list(exchange.HostPacketKind)),
                size=rng.choice(list(exchange.HostPacketSize)),
                physical_tile=rng.randrange(4200),
                tile_address=rng.choice([0, 0x50020, rng.randrange(0x50000, 0x54000) & ~31,
                                         rng.randrange(1 << 32)]),
                host_offset=rng.randrange(1 << 16) & ~rng.choice([0, 3, 63]),
                bytes=rng.choice([0, 4 * rng.randrange(1, 16), 64 * rng.randrange(1, 17),
                                  rng.randrange(1 << 12)]))
            with self.subTest(record=record):
                try:
                    header = exchange.encode_host_packet_header(record)
                except vorelk.ExchangeError as error:
                    self.assertEqual(error.kind, vorelk.ExchangeError.Kind.HostPacket)
                    continue
                self.assertEqual(exchange.decode_host_packet_header(header), record)


class ErrorTest(unittest.TestCase):
    def test_errors_carry_message_kind_and_diagnostic(self):
        to_host = runtime.HostTransfer(direction="ToHost", physical_tile=5, tile_address=0x53000,
                                       host_offset=64, bytes=4096)
        flipped = runtime.assemble_host_program(to_host, Role.Complete)
        flipped.instructions[12] ^= 1 << 21
        host_packet = "host exchange address or length is not encodable"
        ExchangeKind, RuntimeKind = vorelk.ExchangeError.Kind, vorelk.RuntimeError.Kind
        cases = [
            (lambda: runtime.verify_host_program(flipped, to_host, Role.Complete),
             vorelk.RuntimeError, RuntimeKind.Text,
             "instruction 12: data send reads 63 words from 0x53000, expected 64 words from "
             "0x53000", None),
            (lambda: runtime.assemble_host_program(runtime.command_read_transfer(0x2000),
                                                   Role.Source),
             vorelk.RuntimeError, RuntimeKind.Text,
             "host program role does not match transfer direction",
             '"host program role does not match transfer direction"'),
            (lambda: runtime.build_host_layout({"host_outputs": [{"slices": [
                {"tile": 2048, "tile_address": 0x53000, "file_offset": 0, "size": 64}]}]}),
             vorelk.RuntimeError, RuntimeKind.Exchange, host_packet, "HostPacket"),
            (lambda: runtime.host_bindings_end([{"slices": [{"size": 2**33}]}], 64),
             vorelk.RuntimeError, RuntimeKind.Narrowing,
             "out of range integral type conversion attempted", "Narrowing"),
            (lambda: runtime.binding_size({"slices": [{"file_offset": 2**64 - 1, "size": 1}]}),
             vorelk.RuntimeError, RuntimeKind.Text, "binding size overflow", None),
            (lambda: exchange.plan_tile_to_host(4096, 0x53000, 64, 64),
             vorelk.ExchangeError, ExchangeKind.HostPacket, host_packet, "HostPacket"),
            (lambda: exchange.encode_send(64, 0, 0), vorelk.ExchangeError, ExchangeKind.Schedule,
             "exchange schedule is not encodable: send instruction operand",
             'Schedule("send instruction operand")'),
        ]
        for call, error, kind, message, diagnostic in cases:
            with self.subTest(message):
                with self.assertRaises(error) as raised:
                    call()
                # A refused layout's text adds the rule it breaks after the message.
                reason = getattr(raised.exception, "reason", None)
                self.assertEqual(str(raised.exception),
                                 message if reason is None else f"{message}: {reason}")
                self.assertEqual((raised.exception.message, raised.exception.kind),
                                 (message, kind))
                if diagnostic is not None:
                    self.assertEqual(raised.exception.diagnostic, diagnostic)
        schedule = cases[-1]
        with self.assertRaises(vorelk.ExchangeError) as raised:
            schedule[0]()
        self.assertEqual(raised.exception.schedule_text, exchange.SEND_OPERAND_TEXT)

    def test_the_errors_do_not_pass_for_pythons_runtime_error(self):
        for error in (vorelk.ExchangeError, vorelk.RuntimeError):
            self.assertTrue(issubclass(error, vorelk.Error))
            self.assertFalse(issubclass(error, builtins.RuntimeError))
        self.assertNotIn("RuntimeError", vorelk.__all__)

    def test_an_unconvertible_argument_is_a_type_error(self):
        with self.assertRaises(TypeError):
            runtime.assemble_host_program(runtime.HostTransfer(), 1)
        with self.assertRaises(TypeError):
            runtime.build_host_layout([package.Binding()])


if __name__ == "__main__":
    unittest.main()
