import type { PersonaRecord } from './types'

// The Engineering division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
